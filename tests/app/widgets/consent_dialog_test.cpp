/*
 * Drives the consent dialog through its real buttons against a real PrivacyGate, with the storing,
 * marking and page-opening steps replaced by recording callbacks. The fixture's single log shows
 * the order of policy pages, the mark and the queued work, while each test checks when the future
 * from show() becomes ready. Promises are resolved by hand, so every wait can be held open and
 * inspected.
 */
#include "app/widgets/consent_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "app/services/privacy_gate.h"

namespace vostrel::app {
namespace {

class ConsentDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 700);
    window.show();
  }
  // Pending deferred deletes run first so that a dialog closed earlier in the test is not found
  // again. Hidden dialogs are skipped, and null means none is on screen.
  QDialog* dialog() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QDialog* d : window.findChildren<QDialog*>("privacyConsentDialog")) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // The callbacks capture the fixture and read storeResult when they run, so a test can choose the
  // outcome any time before it clicks accept.
  ConsentDialogActions actions() {
    return {[this] {
              ++stored;
              return Future<Unit>::done(storeResult);
            },
            [this] {
              // Logged before the gate opens, because markConsented() starts the queued work,
              // which writes to the same log.
              log.push_back("mark");
              (void)gate.markConsented();
              return drained.future();
            },
            [this](PolicyPage p) { log.push_back(p == PolicyPage::privacy ? "privacy" : "terms"); }};
  }

  QWidget window;
  int stored = 0;
  Result<Unit> storeResult = ok();
  std::vector<std::string> log;
  PrivacyGate gate{false};
  Promise<Unit> drained;
};

TEST_F(ConsentDialogTest, AcceptingWaitsForTheQueuedWorkInOrder) {
  std::vector<Promise<Unit>> work(2);
  for (int i = 0; i < 2; ++i) {
    gate.onConsent([this, i, &work] {
      log.push_back("work " + std::to_string(i));
      return work[i].future();
    });
  }
  auto answer = PrivacyConsentDialog::show(&window, actions());
  QDialog* d = dialog();
  ASSERT_NE(d, nullptr);
  auto* accept = d->findChild<QPushButton*>("consentAccept");
  auto* box = d->findChild<QCheckBox*>("consentAgree");
  EXPECT_FALSE(accept->isEnabled());
  // A click on a disabled button emits nothing, so the store must stay untouched.
  accept->click();
  EXPECT_EQ(stored, 0);

  // The policy pages leave the box as it was.
  box->setChecked(true);
  d->findChild<QPushButton*>("consentPrivacy")->click();
  d->findChild<QPushButton*>("consentTerms")->click();
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);  // the text toggles it too
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(accept->isEnabled());

  // Esc and closing the window do not end it.
  QTest::keyClick(d, Qt::Key_Escape);
  d->close();
  d->reject();
  EXPECT_FALSE(answer.ready());

  // One click stores, marks and starts the first piece of work. The second is missing from the log
  // because work[0] is still unresolved.
  accept->click();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"privacy", "terms", "mark", "work 0"}));
  work[0].resolve(Unit{});
  EXPECT_EQ(log.back(), "work 1");
  EXPECT_FALSE(answer.ready());
  work[1].resolve(Unit{});
  drained.resolve(Unit{});
  ASSERT_TRUE(answer.ready());
  EXPECT_TRUE(*answer.result());
}

TEST_F(ConsentDialogTest, DecliningStoresNothingAndAFailedStoreKeepsTheDialog) {
  auto answer = PrivacyConsentDialog::show(&window, actions());
  dialog()->findChild<QPushButton*>("consentDecline")->click();
  ASSERT_TRUE(answer.ready());
  EXPECT_FALSE(*answer.result());
  EXPECT_EQ(stored, 0);

  storeResult = fail(CoreError::plain("disk"));
  answer = PrivacyConsentDialog::show(&window, actions());
  QDialog* d = dialog();
  d->findChild<QCheckBox*>("consentAgree")->setChecked(true);
  d->findChild<QPushButton*>("consentAccept")->click();
  EXPECT_EQ(stored, 1);
  EXPECT_FALSE(answer.ready());
  // An empty log proves that a failed store never reaches the mark, so the gate stays shut.
  EXPECT_TRUE(log.empty());
  d->findChild<QPushButton*>("consentDecline")->click();
}

}  // namespace
}  // namespace vostrel::app
