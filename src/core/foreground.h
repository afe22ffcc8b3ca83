#pragma once
#include "platform/message_window.h"

// The window the browser-control channel brings forward, and the one-time
// showing of the interface shell after it was launched.
void setForegroundTarget(platform::WindowHandle window);
void bringTargetToFront();

void setInterfacePendingShow();
bool interfacePendingShow();
void showInterfaceOnce();
