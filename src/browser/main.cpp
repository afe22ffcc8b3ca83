/*
 * Hands the whole process over to runOffscreenBrowser and returns its code.
 */
#include "browser/browser_program.h"

int main() { return runOffscreenBrowser(); }
