#pragma once
// What the bridge needs of the web views that show pages: running scripts in
// them and telling their documents apart. The composition root implements it over the
// real web views; tests use a recording fake.

#include <string>
#include <string_view>
#include <vector>

#include "base/document_token.h"
#include "base/result.h"

namespace talmo {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Runs a script in a web view's main frame (posted to the main thread, strict FIFO order)
  // if by then the frame still shows the document `document`; a script meant
  // for a document that has gone is dropped without effect. Fails when the web
  // view is gone.
  virtual Result<void> eval(std::string_view webview_label, DocumentToken document,
                            std::string script) = 0;
  // Hands the page one call (bridge/page_calls.h), under the rules of eval and
  // in one order with its scripts; the calls of one main-loop turn reach the
  // page together.
  virtual Result<void> call(std::string_view webview_label, DocumentToken document,
                            std::string call) = 0;
  virtual std::vector<std::string> webview_labels() const = 0;
  virtual bool has_webview(std::string_view webview_label) const {
    for (const auto& label : webview_labels())
      if (label == webview_label) return true;
    return false;
  }
  // The document a web view currently shows (empty before its first).
  virtual DocumentToken document(std::string_view webview_label) const = 0;
};

}  // namespace talmo
