/* Prints the class part of an X window's WM_CLASS, which desktops match
 * against a desktop entry's StartupWMClass.
 *   window_class <window id> */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: window_class <window id>\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "window_class: cannot open the display\n");
    return 1;
  }
  XClassHint hint = {0};
  int found = XGetClassHint(display, (Window)strtoul(argv[1], NULL, 0), &hint);
  if (found) printf("%s\n", hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  XCloseDisplay(display);
  if (!found) fprintf(stderr, "window_class: the window has no WM_CLASS\n");
  return found ? 0 : 1;
}
