// Questions to the user: a message dialog modal to the window that asks.
#include "base/fault.h"
#include "base/main_thread.h"
#include "platform/gtk/gtk_window.h"

namespace talmo::platform::gtk {

using Answer = std::function<void(bool)>;

void WindowGtk::ask(const Prompt& prompt, Answer answer) {
  TALMO_ASSERT_MAIN_THREAD();
  // Plain text ("%s", no markup): the message may carry what a page chose.
  GtkWidget* dialog = gtk_message_dialog_new(
      native(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", prompt.message.c_str());
  if (!prompt.detail.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             prompt.detail.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), prompt.reject_label.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), prompt.accept_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  connect_for_life(GTK_DIALOG(dialog), "response",
                   [answer = std::move(answer)](GtkDialog* self, int response) mutable {
                     // Taken out first: destroying the dialog frees this handler.
                     Answer take = std::exchange(answer, nullptr);
                     gtk_window_destroy(GTK_WINDOW(self));
                     if (take) run_os_callback([&] { take(response == GTK_RESPONSE_ACCEPT); });
                   });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace talmo::platform::gtk
