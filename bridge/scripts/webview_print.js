// Printing goes through the shell, which asks the web view to print.
window.print = function print() {
  return window.__SHELL_INTERNALS__.invoke('plugin:webview|print');
};
