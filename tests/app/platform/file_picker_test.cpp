/*
 * Drives the file choosers through real Qt dialogs: a test calls the picker with a callback, finds
 * the dialog under the window, sets its choice, then accepts or rejects it. Answers arrive after
 * the call has returned, so events are processed before the answers are checked. The fixture
 * supplies a temporary folder with three files and a shown window as the parent. The last two
 * tests need no window and cover the pattern helper and the scripted fake picker.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include "app/platform/file_picker.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::platform {
namespace {

using testing::waitUntil;

class DialogFilePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"a.db", "b.db", "notes.txt"}) {
      QFile f(folder.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    window.resize(800, 600);
    window.show();
  }
  // The chooser the last call opened, once it is shown.
  QFileDialog* shown() {
    // Stays null when the wait gives up, so callers assert on the result before they use it.
    QFileDialog* found = nullptr;
    waitUntil([&] {
      for (auto* d : window.findChildren<QFileDialog*>("filePicker")) {
        // A chooser that exists but is still hidden does not end the wait.
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }
  std::optional<QString> answerOf(const std::vector<std::optional<QString>>& answers) {
    // A cancel and a missing answer both come back as nullopt, and only this count tells them
    // apart. EXPECT lets the code go on after a wrong count, hence the empty check before front().
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? std::nullopt : answers.front();
  }

  // Destroyed in reverse order: the picker, then the window with its children, then the folder the
  // dialogs may be showing.
  QTemporaryDir folder;
  QWidget window;
  DialogFilePicker picker;
};

TEST_F(DialogFilePickerTest, AFileIsChosenInQtsOwnWindowModalDialogWithoutBlocking) {
  std::vector<std::optional<QString>> answers;
  picker.pickFile(&window, QStringLiteral("选择数据库"), {"db", ".json"},
                  [&](std::optional<QString> path) { answers.push_back(path); });
  EXPECT_TRUE(answers.empty()) << "the call returns before the user answers";
  QFileDialog* dialog = shown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择数据库"));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  // Both extensions share one filter, with or without a leading dot, so the two kinds of file are
  // listed together.
  EXPECT_EQ(dialog->nameFilters(), QStringList{"*.db *.json"});
  dialog->setDirectory(folder.path());
  dialog->selectFile(folder.filePath("b.db"));
  // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so the
  // file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  QCoreApplication::processEvents();
  EXPECT_EQ(answerOf(answers), folder.filePath("b.db"));
}

TEST_F(DialogFilePickerTest, ACancelAnswersNothingOnce) {
  std::vector<std::optional<QString>> answers;
  picker.pickFolder(&window, QStringLiteral("选择文件夹"), [&](std::optional<QString> p) { answers.push_back(p); });
  QFileDialog* dialog = shown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
  dialog->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(answerOf(answers), std::nullopt);
}

TEST_F(DialogFilePickerTest, SeveralFilesComeBackTogether) {
  std::vector<QStringList> answers;
  picker.pickFiles(&window, QStringLiteral("选择附件"), {}, [&](QStringList paths) { answers.push_back(paths); });
  QFileDialog* dialog = shown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  dialog->setDirectory(folder.path());
  // selectFile takes one string, so the two names use the quoted form that the dialog's name field
  // splits into separate files.
  dialog->selectFile(QStringLiteral("\"a.db\" \"notes.txt\""));
  static_cast<QDialog*>(dialog)->accept();
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 1u);
  QStringList got = answers.front();
  // Sorted because the order in which the dialog reports the files is not part of the check.
  got.sort();
  EXPECT_EQ(got, (QStringList{folder.filePath("a.db"), folder.filePath("notes.txt")}));
}

TEST_F(DialogFilePickerTest, SavingOffersTheSuggestedNameAndAddsTheFirstExtension) {
  std::vector<std::optional<QString>> answers;
  picker.saveFile(&window, QStringLiteral("导出"), QStringLiteral("任务导出.json"), {"json"},
                  [&](std::optional<QString> p) { answers.push_back(p); });
  QFileDialog* dialog = shown();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("json"));
  dialog->setDirectory(folder.path());
  // The name has no extension, so the default suffix is what turns 备份 into 备份.json.
  dialog->selectFile(QStringLiteral("备份"));
  static_cast<QDialog*>(dialog)->accept();
  QCoreApplication::processEvents();
  EXPECT_EQ(answerOf(answers), folder.filePath(QStringLiteral("备份.json")));
}

TEST_F(DialogFilePickerTest, AChooserWhoseWindowWentAwayNeverAnswers) {
  auto* parent = new QWidget(&window);
  parent->show();
  int answers = 0;
  picker.pickFile(parent, QStringLiteral("选择"), {}, [&](std::optional<QString>) { ++answers; });
  // Only the inner widget goes. The outer window lives on, so a leftover chooser could still be
  // found under it, and processEvents gives a late callback its chance to run.
  delete parent;
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
}

TEST(NameFilterTest, ExtensionsBecomePatterns) {
  struct Case {
    QStringList extensions;
    QString filter;
  };
  // Blanks, a leading dot and a leading "*." are dropped before the pattern is made. An entry with
  // nothing left gives no pattern, so {"", "."} ends as an empty filter.
  for (const Case& c : {Case{{}, ""}, Case{{"db"}, "*.db"}, Case{{".json", "*.csv", " md "}, "*.json *.csv *.md"},
                        Case{{"", "."}, ""}}) {
    EXPECT_EQ(nameFilterOf(c.extensions), c.filter) << c.extensions.join(',').toStdString();
  }
}

// The tests' stand-in answers as the dialog does: later, once, and a cancel when unscripted.
TEST(FakeFilePickerTest, AnswersFromItsScriptLaterAndInOrder) {
  testing::FakeFilePicker fake;
  fake.answer({"/tmp/a.db"});
  fake.answer({"/tmp/x", "/tmp/y"});
  std::vector<std::string> got;
  fake.pickFile(nullptr, "t", {"db"}, [&](std::optional<QString> p) { got.push_back(p.value_or("-").toStdString()); });
  fake.pickFiles(nullptr, "t", {}, [&](QStringList p) { got.push_back(p.join('+').toStdString()); });
  // The script holds two answers for three requests, so this one gets nullopt, which value_or
  // writes as "-".
  fake.saveFile(nullptr, "t", "n.json", {"json"},
                [&](std::optional<QString> p) { got.push_back(p.value_or("-").toStdString()); });
  // Still empty here, which shows that no callback ran inside its own call.
  EXPECT_TRUE(got.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a.db", "/tmp/x+/tmp/y", "-"}));
  ASSERT_EQ(fake.requests.size(), 3u);
  EXPECT_EQ(fake.requests[2].kind, "save");
  EXPECT_EQ(fake.requests[2].suggestedName, "n.json");
}

}  // namespace
}  // namespace vostrel::app::platform
