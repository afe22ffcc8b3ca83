#pragma once

class Switcher;
class LaunchCommands;
class InterfaceFiles;

// What the handling of a request reaches, held by the server that runs it:
// the switcher the command API drives, the launch commands' memory and the
// interface files it may serve.
struct WebContext {
  Switcher& switcher;
  LaunchCommands& launches;
  const InterfaceFiles& files;
};
