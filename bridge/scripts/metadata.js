// Tells the page which window and web view it lives in.
(function () {
  'use strict';
  Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __TEMPLATE_window_label__ },
      currentWebview: { label: __TEMPLATE_webview_label__ },
    },
  });
})();
