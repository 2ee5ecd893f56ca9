// Native dialogs through GtkFileChooserNative (portals where the desktop has them) and GtkMessageDialog.
// Each answer arrives in a response callback on the main loop; the page's promise waits for it.
#include "platform/host/gtk_dialogs.hpp"

#include <string>

#include <gtk/gtk.h>

#include "platform/host/main_thread.hpp"

namespace tovik {
namespace {

GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && (found == nullptr || gtk_window_is_active(w))) found = w;
  }
  g_list_free(windows);
  return found;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // Extensions match without regard to case ("PDF" files too).
      std::string pattern = "*.";
      for (char c : ext) {
        const char lower = static_cast<char>(g_ascii_tolower(c));
        const char upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
          pattern += c;
        } else {
          pattern += '[';
          pattern += lower;
          pattern += upper;
          pattern += ']';
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

template <typename Fn>
void on_response(GtkNativeDialog* dialog, Fn fn) {
  auto* held = new Fn(std::move(fn));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        expect_main_thread();
        (*static_cast<Fn*>(data))(GTK_FILE_CHOOSER(d), response);
        g_object_unref(d);
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<Fn*>(data); }, G_CONNECT_DEFAULT);
}

// Where a chooser starts when the page names no folder: the home folder (for saving, the downloads
// folder when there is one), never the program's working directory or GTK's "Recent" list, where a
// typed path cannot be opened.
const char* starting_folder(bool saving) {
  if (saving) {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  }
  return g_get_home_dir();
}

// Choosers block the window they belong to, as the message dialogs do: keys typed while one is open must
// not reach the page (a second Save would open a second chooser).
GtkFileChooserNative* new_chooser(const char* title, GtkFileChooserAction action, const char* accept) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, active_window(), action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  return dialog;
}

}  // namespace

void GtkDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
  expect_main_thread();
  const auto action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      new_chooser(options.title.empty() ? (options.directory ? "Choose a folder" : "Choose files")
                                        : options.title.c_str(),
                  action, "_Open");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  add_filters(chooser, options.filters);
  gtk_file_chooser_set_current_folder(
      chooser, options.default_path.empty() ? starting_folder(false) : options.default_path.c_str());
  on_response(GTK_NATIVE_DIALOG(dialog), [done = std::move(done)](GtkFileChooser* c, gint response) {
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(c);
      for (GSList* it = files; it != nullptr; it = it->next) {
        paths.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    done(std::move(paths));
  });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::save(const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  expect_main_thread();
  GtkFileChooserNative* dialog = new_chooser(options.title.empty() ? "Save" : options.title.c_str(),
                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  // A bare file name (a download, say) starts in the downloads folder; "~/" (a folder typed in the
  // settings) stands for the home folder.
  std::string default_path = options.default_path;
  if (default_path.starts_with("~/")) default_path = std::string(g_get_home_dir()) + default_path.substr(1);
  const bool absolute = g_path_is_absolute(default_path.c_str());
  if (!absolute) gtk_file_chooser_set_current_folder(chooser, starting_folder(true));
  if (!default_path.empty()) {
    gchar* dir = g_path_get_dirname(default_path.c_str());
    gchar* base = g_path_get_basename(default_path.c_str());
    if (absolute) gtk_file_chooser_set_current_folder(chooser, dir);
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(dir);
    g_free(base);
  }
  on_response(GTK_NATIVE_DIALOG(dialog), [done = std::move(done)](GtkFileChooser* c, gint response) {
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(c);
      if (name != nullptr) path = name;
      g_free(name);
    }
    done(std::move(path));
  });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::confirm(std::string_view title, std::string_view message, std::function<void(bool)> done) {
  expect_main_thread();
  const std::string text(message);
  GtkWidget* dialog = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_YES_NO, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Veldaquist" : std::string(title).c_str());
  auto* held = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_YES);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

void GtkDialogs::message(std::string_view title, std::string_view message) {
  expect_main_thread();
  const std::string text(message);
  GtkWidget* dialog = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Veldaquist" : std::string(title).c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tovik
