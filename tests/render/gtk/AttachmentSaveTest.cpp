#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "GtkTestSupport.h"
#include "TextViewFixture.h"
#include "TestSupport.h"
#include "database/TempDir.h"
#include "render/AttachmentSave.h"
#include "render/RichTextView.h"
#include "render/TagTable.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using testsupport::DialogScript;
using testsupport::initGtkForTests;
using testsupport::visibleToplevel;
using testsupport::Watchdog;

// Arrows, a quote, a line end and a byte of every kind of UTF-8 length.
const std::string kContent = "<?xml version='1.0' ?>\n<g a=\"\u2191\u2193\">\u00e9\U0001F600</g>\n";

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

GtkWidget* fileChooser() { return visibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG); }

// Steps of a script.

// Sets folder and name, then waits until the chooser reports that file name
// (the chooser loads a folder in the background).
DialogScript::Step chooseName(std::string folder, std::string name, bool* titleOk = nullptr,
                              std::string title = "") {
  auto set = std::make_shared<bool>(false);
  return [=] {
    GtkWidget* d = fileChooser();
    if (!d) return false;
    if (!*set) {
      if (titleOk) *titleOk = gtk_window_get_title(GTK_WINDOW(d)) == title;
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), folder.c_str());
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), name.c_str());
      *set = true;
    }
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    const bool ready = chosen != nullptr && folder + "/" + name == chosen;
    g_free(chosen);
    return ready;
  };
}

DialogScript::Step respond(gint response) {
  return [=] {
    GtkWidget* d = fileChooser();
    if (!d) return false;
    gtk_dialog_response(GTK_DIALOG(d), response);
    return true;
  };
}

// A window with a text view holding one attachment; the button is found
// through its anchor.
class SaveFixture : public testsupport::TextViewTest {
 protected:
  void SetUp() override {
    TextViewTest::SetUp();
    renderRichText(view_, {Tagged("mono", {Text("x"), Attachment("Save as GraphML", kContent)})});
  }

  GtkWidget* button() const {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view_), &at, 1);
    GtkTextChildAnchor* anchor = gtk_text_iter_get_child_anchor(&at);
    if (!anchor) return nullptr;
    GList* widgets = gtk_text_child_anchor_get_widgets(anchor);
    GtkWidget* w = widgets ? GTK_WIDGET(widgets->data) : nullptr;
    g_list_free(widgets);
    return w;
  }

  // Clicks the button; returns once the save action has finished.
  void click(DialogScript& script) {
    GtkWidget* b = button();
    ASSERT_NE(b, nullptr);
    gtk_button_clicked(GTK_BUTTON(b));
    EXPECT_TRUE(script.finished());
  }

  TempDir dir_;
};

TEST_F(SaveFixture, SaveWritesExactlyTheContentsBytes) {
  Watchdog watchdog;
  bool titled = false;
  DialogScript script({chooseName(dir_.path(), "net.graphml", &titled, "Save as GraphML"), respond(GTK_RESPONSE_OK)});
  click(script);
  EXPECT_TRUE(titled);
  EXPECT_EQ(fileBytes(dir_ / "net.graphml"), kContent);
  EXPECT_EQ(fileChooser(), nullptr);
}

TEST_F(SaveFixture, CancelOrClosingWritesNothing) {
  Watchdog watchdog;
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT, GTK_RESPONSE_NONE}) {
    DialogScript script({chooseName(dir_.path(), "net.graphml"), respond(response)});
    click(script);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "net.graphml")) << response;
    EXPECT_EQ(fileChooser(), nullptr);
  }
}

// What the user answers when the chooser asks before replacing a file.
struct OverwriteQuestion {
  GtkFileChooserConfirmation answer;
  int asked = 0;
};

GtkFileChooserConfirmation answerOverwrite(GtkFileChooser*, gpointer data) {
  auto* q = static_cast<OverwriteQuestion*>(data);
  ++q->asked;
  return q->answer;
}

DialogScript::Step hookOverwriteQuestion(OverwriteQuestion& q) {
  return [&q] {
    GtkWidget* d = fileChooser();
    if (!d) return false;
    g_signal_connect(d, "confirm-overwrite", G_CALLBACK(answerOverwrite), &q);
    return true;
  };
}

// Waits for a message dialog, notes its text and title, and answers it
// with `response`.
DialogScript::Step answerMessage(std::string& text, std::string& title, gint response) {
  return [&text, &title, response] {
    GtkWidget* d = visibleToplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (!d) return false;
    gchar* shown = nullptr;
    g_object_get(d, "text", &shown, nullptr);
    text = shown ? shown : "";
    g_free(shown);
    const gchar* t = gtk_window_get_title(GTK_WINDOW(d));
    title = t ? t : "";
    gtk_dialog_response(GTK_DIALOG(d), response);
    return true;
  };
}

TEST_F(SaveFixture, AnExistingFileAsksBeforeItIsReplaced) {
  Watchdog watchdog;
  const std::string old = "a longer text than the new content, so a missing truncation would show ............\n";
  testing_support::writeFile(dir_ / "old.graphml", old);

  // The user declines to replace: the dialog stays open; then cancels.
  OverwriteQuestion declined{GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN};
  {
    DialogScript script({hookOverwriteQuestion(declined), chooseName(dir_.path(), "old.graphml"),
                         respond(GTK_RESPONSE_OK), [&] { return declined.asked == 1; },
                         respond(GTK_RESPONSE_CANCEL)});
    click(script);
  }
  EXPECT_EQ(declined.asked, 1);
  EXPECT_EQ(fileBytes(dir_ / "old.graphml"), old);

  // The user confirms: the file holds exactly the content.
  OverwriteQuestion confirmed{GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME};
  {
    DialogScript script(
        {hookOverwriteQuestion(confirmed), chooseName(dir_.path(), "old.graphml"), respond(GTK_RESPONSE_OK)});
    click(script);
  }
  EXPECT_EQ(confirmed.asked, 1);
  EXPECT_EQ(fileBytes(dir_ / "old.graphml"), kContent);
}

// The chooser's own question before it replaces a file is titled as the
// chooser is; declined, it leaves the file as it was.
TEST_F(SaveFixture, TheQuestionBeforeAFileIsReplacedIsTitledAsTheChooser) {
  Watchdog watchdog;
  testing_support::writeFile(dir_ / "old.graphml", "old\n");
  std::string question, title;
  DialogScript script({chooseName(dir_.path(), "old.graphml"), respond(GTK_RESPONSE_OK),
                       answerMessage(question, title, GTK_RESPONSE_CANCEL), respond(GTK_RESPONSE_CANCEL)});
  click(script);
  EXPECT_NE(question.find("already exists"), std::string::npos) << question;
  EXPECT_EQ(title, "Save as GraphML");
  EXPECT_EQ(fileBytes(dir_ / "old.graphml"), "old\n");
}

// The error dialog names the file and the reason, titled as the window the
// button lies in (as the window's other error dialogs are), or with the
// button's label in a window without a title.
TEST_F(SaveFixture, AnUnwritableFileShowsAnErrorDialog) {
  Watchdog watchdog;
  struct Case {
    std::string folder, name, reason;
    std::string windowTitle;  // "": the window has no title
  };
  std::vector<Case> cases;
  // A directory without write permission (not for a user whose rights
  // ignore modes), and a device that refuses every write.
  ASSERT_EQ(::mkdir((dir_ / "locked").c_str(), 0500), 0);
  if (::access((dir_ / "locked").c_str(), W_OK) != 0)
    cases.push_back({dir_ / "locked", "net.graphml", "open: Permission denied", ""});
  if (std::filesystem::exists("/dev/full")) {
    cases.push_back({"/dev", "full", "write: No space left on device", ""});
    cases.push_back({"/dev", "full", "write: No space left on device", "Population explorer: Copy21W:dir"});
  }
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.windowTitle);
    gtk_window_set_title(GTK_WINDOW(window_), c.windowTitle.c_str());
    OverwriteQuestion replace{GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME};
    std::string shown, shownTitle;
    DialogScript script({hookOverwriteQuestion(replace), chooseName(c.folder, c.name), respond(GTK_RESPONSE_OK),
                         answerMessage(shown, shownTitle, GTK_RESPONSE_OK)});
    click(script);
    EXPECT_EQ(shown, "Could not save \"" + c.folder + "/" + c.name + "\": " + c.reason);
    EXPECT_EQ(shownTitle, c.windowTitle.empty() ? "Save as GraphML" : c.windowTitle);
    EXPECT_EQ(visibleToplevel(GTK_TYPE_MESSAGE_DIALOG), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "locked/net.graphml"));
}

TEST_F(SaveFixture, ARerenderDuringTheDialogStillSaves) {
  Watchdog watchdog;
  DialogScript script({chooseName(dir_.path(), "net.graphml"),
                       [&] {
                         // The window's timer replaces the view's text: the
                         // clicked button goes away while its dialog is open.
                         renderRichText(view_, {Text("new text")});
                         return true;
                       },
                       respond(GTK_RESPONSE_OK)});
  GtkWidget* b = button();
  ASSERT_NE(b, nullptr);
  gtk_button_clicked(GTK_BUTTON(b));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(button(), nullptr);
  EXPECT_EQ(fileBytes(dir_ / "net.graphml"), kContent);
}

TEST(FinishAttachmentSave, OnlyAnOkWithANameWrites) {
  Watchdog watchdog;
  ASSERT_TRUE(initGtkForTests());
  TempDir dir;
  finishAttachmentSave("Save as GraphML", GTK_RESPONSE_OK, std::nullopt, kContent);
  finishAttachmentSave("Save as GraphML", GTK_RESPONSE_CANCEL, dir / "a", kContent);
  finishAttachmentSave("Save as GraphML", GTK_RESPONSE_DELETE_EVENT, dir / "a", kContent);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  finishAttachmentSave("Save as GraphML", GTK_RESPONSE_OK, dir / "a", kContent);
  EXPECT_EQ(fileBytes(dir / "a"), kContent);
}

TEST(WriteFileBytes, WritesOrNamesTheFailingStep) {
  TempDir dir;
  EXPECT_EQ(writeFileBytes(dir / "a", kContent), std::nullopt);
  EXPECT_EQ(fileBytes(dir / "a"), kContent);
  EXPECT_EQ(writeFileBytes(dir / "a", ""), std::nullopt);
  EXPECT_EQ(fileBytes(dir / "a"), "");
  EXPECT_EQ(writeFileBytes(dir / "missing/a", "x"), "open: No such file or directory");
  EXPECT_EQ(writeFileBytes(dir.path(), "x"), "open: Is a directory");
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(writeFileBytes("/dev/full", "x"), "write: No space left on device");
  }
}

}  // namespace
}  // namespace kestrova
