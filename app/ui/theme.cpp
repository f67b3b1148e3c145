/*
 * Turns the theme's constants into what Qt draws with: fonts, a palette and one application style
 * sheet. The sheet is a template whose named markers are filled from the constants, and its
 * selectors look at string properties on widgets. The role setters write those properties and have
 * the widget styled again, so the names they write and the names in the selectors must agree. A
 * counter shared by the deferring scopes can put that restyling off until a widget's first polish.
 * At startup apply() installs style, palette, font and sheet in an order that matters, since later
 * steps build on earlier ones or would be undone by them.
 */
#include "app/ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/qt_translations.h"
#include "app/ui/theme_style.h"

namespace vostrel::app::theme {

int pixelSize(Type type) {
  switch (type) {
    case Type::caption: return kCaptionPx;
    case Type::body: return kBodyPx;
    case Type::title: return kTitlePx;
    case Type::headline: return kHeadlinePx;
  }
  // Reached only by a value outside the enum, for instance one cast from an int; it gets the body
  // size.
  return kBodyPx;
}

// Qt tries the families in this order for each character, so a Chinese character missing from the
// first face is drawn by the second while the Latin text around it keeps the first.
QStringList fontFamilies() {
  return {"Inter", "Noto Sans CJK SC", "Noto Color Emoji", "DejaVu Sans"};
}

QFont font(int pixelSize, int weight) {
  QFont f;
  f.setFamilies(fontFamilies());
  f.setPixelSize(pixelSize);
  // Qt 6 counts weights on the scale from 1 to 1000, where 400 is normal and 600 demi-bold, so
  // in-between numbers pass through the cast unchanged.
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QFont symbolFont(int pixelSize) {
  QFont f = font(pixelSize);
  // Replaces the whole list with the same four families, the last two swapped. A family added to
  // fontFamilies() has to be added here too, as this list is not derived from it.
  f.setFamilies({"Inter", "Noto Sans CJK SC", "DejaVu Sans", "Noto Color Emoji"});
  return f;
}

QFont font(Type type, int weight) {
  return font(pixelSize(type), weight);
}

QFont monoFont(int pixelSize) {
  QFont f = font(pixelSize);
  // The usual chain follows the monospace faces, so characters those lack, such as emoji, still
  // find a face.
  f.setFamilies(QStringList{"DejaVu Sans Mono", "Noto Sans Mono CJK SC"} + fontFamilies());
  // The flag is added to the strategy already set, so other bits of it survive.
  f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
  return f;
}

void applySourceFonts(QApplication& app) {
  // The Latin face's contextual forms join "->" and "-->" into arrows; editors and code show the
  // characters one by one. Shaping stays on wherever a script needs it.
  QFont source = app.font();
  // The copy starts from the application font, so family and size are whatever was set there
  // before this call; called before app.setFont, it would hand the editors the old font.
  source.setStyleStrategy(QFont::StyleStrategy(source.styleStrategy() | QFont::PreferNoShaping));
  // A font set for a class name also reaches classes derived from it, so subclasses of these
  // editors need no entry of their own.
  for (const char* editor : {"QPlainTextEdit", "QTextEdit", "QLineEdit"}) QApplication::setFont(source, editor);
}

void warmFonts() {
  // Latin and CJK text, so that both faces of the chain are opened.
  const QString sample = QStringLiteral("Vostrel 用户设置");
  // The widths are thrown away. Measuring is what makes Qt look up and load a face for the
  // characters; creating a QFont alone only records the request.
  for (Type type : {Type::body, Type::title}) (void)QFontMetrics(font(type)).horizontalAdvance(sample);
}

QColor primaryTone(int tone) {
  // The seed's hue and saturation at the asked lightness.
  QColor seed = QColor::fromRgba(kSeed);
  // Only hue and saturation are used further on; the seed's own lightness, about 0.46, is read
  // because getHslF gives all three together. Tone 46 therefore comes out close to the seed
  // itself.
  float h = 0, s = 0, l = 0;
  seed.getHslF(&h, &s, &l);
  // Tones outside 0 to 100 are clamped rather than refused, since fromHslF gives an invalid colour
  // for a lightness beyond 1: 90 becomes 0.9, and 150 becomes 1.0, which is white.
  return QColor::fromHslF(h, s, std::clamp(tone, 0, 100) / 100.0f);
}

double contrastRatio(QColor a, QColor b) {
  // Relative luminance, from 0 for black to 1 for white. Green weighs most and blue least, as the
  // eye sees them; alpha is not looked at, so a translucent colour counts as if it were opaque.
  auto luminance = [](const QColor& c) {
    // Undoes the sRGB curve before the channels are added up, with a straight line near black and
    // a power above it: a channel of 0.5 becomes about 0.21, not 0.5.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter and the ratio
  // never falls below 1.
  if (la < lb) std::swap(la, lb);
  // The 0.05 on both sides keeps black from dividing by zero: white on black gives 1.05 / 0.05 =
  // 21, and two equal colours give 1.
  return (la + 0.05) / (lb + 0.05);
}

QRgb textOnFill(QRgb fill) {
  // White on #1976D2 reaches about 4.6 and stays white, while on #9E9E9E it reaches only about 2.7
  // and gives way to the dark text. fromRgb drops the fill's alpha, so a translucent fill is
  // judged as if it were solid.
  return contrastRatio(Qt::white, QColor::fromRgb(fill)) >= 4.5 ? kOnPrimary : kTextPrimary;
}

namespace {

// These strings are the values the selectors in styleSheet() compare with, so a kind renamed here
// has to be renamed there. No selector names "outlined": such a button takes the plain QPushButton
// rules, including those for default and flat buttons.
const char* buttonKindName(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::outlined: return "outlined";
    case ButtonKind::filled: return "filled";
    case ButtonKind::tonal: return "tonal";
    case ButtonKind::text: return "text";
    case ButtonKind::danger: return "danger";
    case ButtonKind::textDanger: return "textDanger";
    case ButtonKind::textNeutral: return "textNeutral";
    case ButtonKind::listRow: return "listRow";
    case ButtonKind::tile: return "tile";
    case ButtonKind::doneCapsule: return "doneCapsule";
    case ButtonKind::dangerFilled: return "dangerFilled";
  }
  return "outlined";
}

// The values of the textRole selectors. A new role needs a case here, a rule in the sheet and a
// case in textColor().
const char* textRoleName(TextRole role) {
  switch (role) {
    case TextRole::primary: return "primary";
    case TextRole::secondary: return "secondary";
    case TextRole::tertiary: return "tertiary";
    case TextRole::link: return "link";
    case TextRole::danger: return "danger";
    case TextRole::warning: return "warning";
    case TextRole::success: return "success";
    case TextRole::onPrimaryContainer: return "onPrimaryContainer";
  }
  return "primary";
}

const char* boxRoleName(BoxRole role) {
  switch (role) {
    case BoxRole::danger: return "danger";
    case BoxRole::warning: return "warning";
    case BoxRole::info: return "info";
    case BoxRole::success: return "success";
    case BoxRole::neutral: return "neutral";
  }
  // A value outside the enum falls back to the blue info box, as the neutral look is a role of its
  // own here.
  return "info";
}

// How many DeferredStyling scopes stand (widgets are built on the GUI thread only).
int deferredStyling = 0;

// A property the style sheet keys on, re-polished so a change after the first show takes effect.
void setStyleKey(QWidget* w, const char* key, const char* value) {
  // A null widget is ignored, so the setters that only forward to this function accept one.
  if (!w) return;
  w->setProperty(key, QString::fromLatin1(value));
  // The property is already stored, so the first polish will find it and style the widget once. A
  // widget polished earlier gets no such second chance and goes on to be restyled now, even inside
  // a deferring scope.
  if (deferredStyling > 0 && !w->testAttribute(Qt::WA_WState_Polished)) return;
  if (w->style()) {
    // Qt does not match the sheet's rules again when a property changes. Taking the widget out of
    // the style and putting it back makes it do so; without the pair, the old look would stay.
    w->style()->unpolish(w);
    w->style()->polish(w);
  }
}

QString hex(QRgb c) {
  // Writes #rrggbb and drops the alpha, so only opaque colours come through unchanged. A
  // translucent one added to the table in styleSheet() would turn solid.
  return QColor::fromRgba(c).name(QColor::HexRgb);
}

}  // namespace

// A count rather than a flag, so scopes may nest: styling stays deferred until the outermost one
// ends.
DeferredStyling::DeferredStyling() { ++deferredStyling; }
// Nothing is restyled here. Widgets recorded inside the scope wait for their own first polish,
// which may come much later.
DeferredStyling::~DeferredStyling() { --deferredStyling; }

// The kind selectors in the sheet are written for QPushButton, so on another sort of widget the
// property is stored but changes nothing.
void setButtonKind(QWidget* button, ButtonKind kind) {
  setStyleKey(button, "kind", buttonKindName(kind));
}

void setTextRole(QWidget* label, TextRole role) {
  setStyleKey(label, "textRole", textRoleName(role));
}

void setChip(QWidget* chip) {
  // A chip shares the "kind" property with the button kinds, so a later setButtonKind() on the
  // same widget takes the chip look away.
  setStyleKey(chip, "kind", "chip");
}

void setCapsuleField(QWidget* field) {
  // Capsule, bare and search are values of one property, so a field has one shape at a time and
  // the last call wins. Of the three, only bare has rules for multi-line editors as well as for
  // QLineEdit.
  setStyleKey(field, "fieldShape", "capsule");
}

void setBareField(QWidget* field) {
  setStyleKey(field, "fieldShape", "bare");
}

void setSearchField(QWidget* field) {
  setStyleKey(field, "fieldShape", "search");
}

// Leaves "boxSize" as it is, so a label that was once made a badge keeps the badge's tight padding
// and full colours when it gets another role here.
void setBoxRole(QWidget* box, BoxRole role) {
  setStyleKey(box, "boxRole", boxRoleName(role));
}

void setBadgeRole(QLabel* badge, BoxRole role) {
  // Checked here as well, because the label is used directly before setStyleKey() gets to test it.
  if (!badge) return;
  // The font comes before the role, so that the polish set off by the role already finds the
  // caption font on the label.
  badge->setFont(font(kCaptionPx, 600));
  // Setting the property alone restyles nothing. It goes in before setBoxRole(), whose polish then
  // matches the selectors that need both properties; the other way round, the label would be
  // styled as a plain box.
  badge->setProperty("boxSize", QStringLiteral("badge"));
  setBoxRole(badge, role);
}

// The same colours as the textRole rules of the sheet, for code that paints text itself. The two
// lists are kept in step by hand.
QRgb textColor(TextRole role) {
  switch (role) {
    case TextRole::primary: return kTextPrimary;
    case TextRole::secondary: return kTextSecondary;
    case TextRole::tertiary: return kTextTertiary;
    case TextRole::link: return kPrimaryText;
    case TextRole::danger: return kDanger;
    case TextRole::warning: return kWarning;
    case TextRole::success: return kSuccess;
    case TextRole::onPrimaryContainer: return kOnPrimaryContainer;
  }
  return kTextPrimary;
}

QPalette surfacePalette(QPalette base) {
  // Without a group, setColor writes the active, inactive and disabled groups alike, so the
  // background does not change with focus. The palette is taken by value, so the caller's own is
  // untouched.
  base.setColor(QPalette::Window, QColor::fromRgba(kSurface));
  return base;
}

QPalette dividerPalette(QPalette base) {
  // A plain QFrame line is drawn in the window text colour, which is why the divider colour goes
  // into that role.
  base.setColor(QPalette::WindowText, QColor::fromRgba(kOutlineVariant));
  return base;
}

// Builds the whole sheet afresh on each call. Where two rules are equally specific, the later one
// wins, so the order in the text counts: the rule for disabled buttons follows those for filled
// and tonal ones to override their fills. Type selectors match subclasses too, and QLabel is a
// QFrame, so a label takes the QFrame box colours; the badge rules win over these by testing two
// properties instead of one.
QString styleSheet() {
  // Buttons take the control height as a height, not a minimum: a rule's min-height replaces the
  // minimum a widget set itself, so every fixed-size button was squeezed to the control height. Rows
  // whose text may wrap to a second line keep the height as a minimum (-1px unsets the height).
  QString s = QStringLiteral(
      "QPushButton { height: %cH%px; padding: 0 16px; border-radius: %rC%px; border: 1px solid %outline%;"
      " background: %surface%; color: %primaryText%; font-size: %body%px; }"
      "QPushButton:hover { background: %primaryContainer%; }"
      "QPushButton:pressed { background: %primaryContainer%; border-color: %primary%; }"
      "QPushButton:default, QPushButton[kind=\"filled\"] { background: %primary%; color: %onPrimary%;"
      " border-color: %primary%; }"
      "QPushButton:default:hover, QPushButton[kind=\"filled\"]:hover { background: %primaryText%; }"
      "QPushButton[kind=\"tonal\"] { background: %primaryContainer%; color: %onPrimaryContainer%; border: none; }"
      "QPushButton[kind=\"tonal\"]:hover { background: %primaryContainerHigh%; }"
      "QPushButton:flat, QPushButton[kind=\"text\"] { border: none; background: transparent; padding: 0 8px; }"
      "QPushButton:flat:hover, QPushButton[kind=\"text\"]:hover { background: %primaryContainer%; }"
      "QPushButton[kind=\"danger\"] { color: %danger%; }"
      "QPushButton[kind=\"textDanger\"] { border: none; background: transparent; padding: 0 8px; color: %danger%; }"
      "QPushButton[kind=\"textDanger\"]:hover { background: %dangerContainer%; }"
      "QPushButton[kind=\"dangerFilled\"] { background: %danger%; color: %onPrimary%; border-color: %danger%; }"
      "QPushButton[kind=\"dangerFilled\"]:hover { background: %onDangerContainer%; border-color: %onDangerContainer%; }"
      "QPushButton[kind=\"textNeutral\"] { border: none; background: transparent; padding: 0 8px; color: %secondary%; }"
      "QPushButton[kind=\"textNeutral\"]:hover { background: %surfaceVariant%; }"
      "QPushButton[kind=\"listRow\"] { border: none; background: transparent; text-align: left; padding: 10px 4px;"
      " color: %text%; border-radius: %rC%px; height: -1px; min-height: %cH%px; }"
      "QPushButton[kind=\"listRow\"]:hover { background: %surfaceVariant%; }"
      "QPushButton[kind=\"tile\"] { border: 1px solid %outlineVariant%; background: %surface%; text-align: left;"
      " padding: 10px 12px; height: -1px; min-height: %cH%px; }"
      "QPushButton[kind=\"tile\"]:hover { background: %primaryContainer%; }"
      "QPushButton[kind=\"chip\"] { height: %chipH%px; border-radius: %chipR%px; padding: 0 %chipPad%px; color: %text%;"
      " border-color: %outlineVariant%; }"
      "QPushButton[kind=\"chip\"][selected=\"true\"] { background: %primary%; color: %onPrimary%;"
      " border-color: %primary%; }"
      "QPushButton[kind=\"danger\"]:hover { background: %dangerContainer%; }"
      "QPushButton:disabled { background: %surfaceVariant%; color: %disabled%; border-color: %outlineVariant%; }"
      "QPushButton:flat:disabled, QPushButton[kind=\"text\"]:disabled { background: transparent; }"
      "QToolButton { border: none; border-radius: %rC%px; padding: 4px; background: transparent; }"
      "QToolButton:hover { background: %primaryContainer%; }"
      "QLineEdit, QComboBox, QSpinBox, QDateEdit { min-height: %fieldH%px; padding: 0 10px; border-radius: %rC%px;"
      " border: 1px solid %outline%; background: %surface%; color: %text%; font-size: %body%px;"
      " selection-background-color: %primary%; selection-color: %onPrimary%; }"
      "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDateEdit:focus { border: %ring%px solid %primary%;"
      " padding: 0 %ringPadX%px; }"
      "QLineEdit:disabled, QComboBox:disabled { background: %surfaceVariant%; color: %disabled%;"
      " border-color: %outlineVariant%; }"
      "QComboBox::drop-down { border: none; width: 24px; }"
      "QComboBox QAbstractItemView { border: 1px solid %outlineVariant%; background: %surface%;"
      " selection-background-color: %primaryContainer%; selection-color: %onPrimaryContainer%; outline: none; }"
      "QPlainTextEdit, QTextEdit { border: 1px solid %outline%; border-radius: %rC%px; background: %surface%;"
      " padding: 4px 6px; selection-background-color: %primary%; selection-color: %onPrimary%; }"
      "QPlainTextEdit:focus, QTextEdit:focus { border: %ring%px solid %primary%; padding: %ringPadY%px %ringPadX2%px; }"
      "QPlainTextEdit[fieldShape=\"bare\"], QTextEdit[fieldShape=\"bare\"] { border: none; padding: 0;"
      " background: transparent; }"
      "QCheckBox, QRadioButton { spacing: 8px; color: %text%; font-size: %body%px; }"
      "QTabWidget::pane { border: none; border-top: 1px solid %outlineVariant%; top: -1px; }"
      "QTabBar::tab { min-height: 38px; padding: 0 18px; color: %secondary%; border: none;"
      " border-bottom: 2px solid transparent; font-size: %body%px; background: transparent; }"
      "QTabBar::tab:selected { color: %primaryText%; border-bottom: 2px solid %primary%; }"
      "QMenu { background: %surface%; border: 1px solid %outlineVariant%; border-radius: %rC%px; padding: 4px; }"
      "QMenu::item { padding: 6px 24px 6px 12px; border-radius: %rI%px; color: %text%; }"
      "QMenu::item:selected { background: %primaryContainer%; color: %onPrimaryContainer%; }"
      "QMenu::item:disabled { color: %disabled%; }"
      "QMenu::separator { height: 1px; background: %outlineVariant%; margin: 4px 8px; }"
      "QToolTip { background: %text%; color: %surface%; border: none; padding: 4px 8px; }"
      "QLabel[textRole=\"primary\"] { color: %text%; }"
      "QLabel[textRole=\"secondary\"] { color: %secondary%; }"
      "QLabel[textRole=\"tertiary\"] { color: %tertiary%; }"
      "QLabel[textRole=\"link\"] { color: %primaryText%; }"
      "QLabel[textRole=\"danger\"] { color: %danger%; }"
      "QLabel[textRole=\"warning\"] { color: %warning%; }"
      "QLabel[textRole=\"success\"] { color: %success%; }"
      "QLabel[textRole=\"onPrimaryContainer\"] { color: %onPrimaryContainer%; }"
      // A box that holds other widgets (a frame with a layout) is tinted as a label is; its layout gives
      // the padding.
      "QFrame[boxRole] { border-radius: %rC%px; }"
      "QLabel[boxRole] { padding: 8px 10px; }"
      "QLabel[boxRole][boxSize=\"badge\"] { padding: 1px 6px; border-radius: %rI%px; font-size: %caption%px; }"
      "QFrame[boxRole=\"danger\"] { background: %dangerContainer%; color: %onDangerContainer%; }"
      "QFrame[boxRole=\"warning\"] { background: %warningContainer%; color: %onWarningContainer%; }"
      "QFrame[boxRole=\"info\"] { background: %primaryContainer%; color: %onPrimaryContainer%; }"
      "QFrame[boxRole=\"success\"] { background: %successContainer%; color: %onSuccessContainer%; }"
      "QFrame[boxRole=\"neutral\"] { background: %surfaceVariant%; color: %text%; }"
      "QLabel[boxSize=\"badge\"][boxRole=\"danger\"] { background: %danger%; color: %onPrimary%; }"
      "QLabel[boxSize=\"badge\"][boxRole=\"warning\"] { background: %warning%; color: %onPrimary%; }"
      "QLabel[boxSize=\"badge\"][boxRole=\"info\"] { background: %primary%; color: %onPrimary%; }"
      "QLabel[boxSize=\"badge\"][boxRole=\"success\"] { background: %success%; color: %onPrimary%; }"
      "QLabel[boxSize=\"badge\"][boxRole=\"neutral\"] { background: %secondary%; color: %onPrimary%; }"
      "QFrame#draftBox { background: %primaryContainer%; border: 1px solid %primaryContainerHigh%;"
      " border-radius: %rC%px; }"
      "QPushButton[kind=\"doneCapsule\"] { background: %green%; color: %onPrimary%; border: 1px solid %green%;"
      " border-radius: %capsuleR%px; padding: 0 18px; height: %capsuleH%px; min-height: %capsuleH%px;"
      " max-height: %capsuleH%px; }"
      "QLineEdit[fieldShape=\"capsule\"] { border: 1px dashed %capsuleDash%; border-radius: 12px;"
      " background: %capsuleFill%; padding: 0 10px; min-height: 24px; max-height: 24px; min-width: 96px; }"
      "QLineEdit[fieldShape=\"capsule\"]:focus { border: 1.5px solid %primary%; background: %surface%; }"
      "QLineEdit[fieldShape=\"bare\"], QLineEdit[fieldShape=\"bare\"]:focus { border: none; background: transparent;"
      " padding: 0; }"
      "QTabBar#tagSheetTabs::tab { color: %grey999%; padding: 6px 12px; min-height: 0; }"
      "QTabBar#tagSheetTabs::tab:selected { color: %primary%; border-bottom: 2px solid %primary%; }"
      "QWidget#verificationCodeInput { background: %surfaceVariant%; border-radius: %rC%px; }"
      "QWidget#verificationCodeInput QLineEdit { border: none; background: transparent; font-size: 16px; }"
      "QFrame#plainCard { background: %surface%; border: 1px solid %outlineVariant%; border-radius: %rC%px; }"
      "QFrame#filterChip { background: %primaryContainer%; border-radius: 12px; }"
      "QPushButton#shareCardDelete { color: %grey600%; }"
      "QFrame#sheetPanel { background: %surface%; border-top-left-radius: %rS%px;"
      " border-top-right-radius: %rS%px; }"
      "QFrame#sheetHandle { background: %outlineVariant%; border-radius: 2px; }"
      "QWidget#mainTabBar { background: %surface%; border-top: 1px solid %outlineVariant%; }"
      "QWidget#mainTabBar QToolButton { border: none; color: %secondary%; padding: 6px; font-size: %body%px; }"
      "QWidget#mainTabBar QToolButton:hover { background: transparent; color: %text%; }"
      "QWidget#mainTabBar QToolButton:checked { color: %primaryText%; font-weight: 600; }"
      "QLineEdit[fieldShape=\"search\"] { border-radius: %searchR%px; min-height: %searchH%px; padding: 0 14px;"
      " background: %surfaceVariant%; }"
      "QLineEdit[fieldShape=\"search\"]:focus { background: %surface%; border-color: %primary%; }"
      "QFileDialog QListView, QFileDialog QTreeView { border: 1px solid %outlineVariant%;"
      " border-radius: %rC%px; background: %surface%; }");
  // Heights in a sheet leave out the border, hence the 2 taken off: a control is 30 plus an edge
  // of 1 above and below, 32 in all, and the capsule is 28 plus 2, its full 30 with a radius of
  // 15. In the same way a focused field has an edge of 2 and a padding of 9, as wide as the 1 and
  // 10 at rest.
  const std::pair<const char*, QString> keys[] = {
      {"%cH%", QString::number(kControlHeight - 2)},
      // A focused field's thicker edge takes its room from the padding: the text stays put.
      {"%ring%", QString::number(kFocusRingWidth)},
      {"%ringPadX%", QString::number(10 - (kFocusRingWidth - 1))},
      {"%ringPadX2%", QString::number(6 - (kFocusRingWidth - 1))},
      {"%ringPadY%", QString::number(4 - (kFocusRingWidth - 1))},
      {"%fieldH%", QString::number(kControlHeight - 2)},
      {"%rC%", QString::number(kRadiusControl)},
      {"%rI%", QString::number(kRadiusIndicator)},
      {"%rS%", QString::number(kRadiusSheet)},
      {"%body%", QString::number(kBodyPx)},
      {"%caption%", QString::number(kCaptionPx)},
      {"%chipH%", QString::number(kChipHeight - 2)},
      {"%chipR%", QString::number(pillRadius(kChipHeight))},
      {"%chipPad%", QString::number(kChipPadding)},
      {"%searchH%", QString::number(kSearchFieldHeight - 2)},
      {"%searchR%", QString::number(pillRadius(kSearchFieldHeight))},
      // A rule's min-height replaces the widget's own minimum when it is polished, and Qt squares the corners
      // of a box lower than twice its radius: the capsule's height is set here, beside its radius.
      {"%capsuleH%", QString::number(kDoneCapsuleHeight - 2)},
      {"%capsuleR%", QString::number(pillRadius(kDoneCapsuleHeight))},
      {"%primary%", hex(kPrimary)},
      {"%onPrimary%", hex(kOnPrimary)},
      {"%primaryText%", hex(kPrimaryText)},
      {"%primaryContainer%", hex(kPrimaryContainer)},
      {"%primaryContainerHigh%", hex(kPrimaryContainerHigh)},
      {"%onPrimaryContainer%", hex(kOnPrimaryContainer)},
      {"%success%", hex(kSuccess)},
      {"%successContainer%", hex(kSuccessContainer)},
      {"%onSuccessContainer%", hex(kOnSuccessContainer)},
      {"%danger%", hex(kDanger)},
      {"%dangerContainer%", hex(kDangerContainer)},
      {"%onDangerContainer%", hex(kOnDangerContainer)},
      {"%warning%", hex(kWarning)},
      {"%warningContainer%", hex(kWarningContainer)},
      {"%onWarningContainer%", hex(kOnWarningContainer)},
      {"%surface%", hex(kSurface)},
      {"%surfaceVariant%", hex(kSurfaceVariant)},
      {"%outline%", hex(kOutline)},
      {"%outlineVariant%", hex(kOutlineVariant)},
      {"%text%", hex(kTextPrimary)},
      {"%secondary%", hex(kTextSecondary)},
      {"%tertiary%", hex(kTextTertiary)},
      {"%disabled%", hex(kTextDisabled)},
      {"%grey600%", hex(kGrey600)},
      {"%grey999%", hex(kGreyFixed999)},
      {"%green%", hex(kGreen)},
      {"%capsuleDash%", hex(kCapsuleDash)},
      {"%capsuleFill%", hex(kCapsuleFill)},
  };
  // Replaces each place a marker occurs. The percent sign at both ends keeps a short name from
  // matching inside a longer one, as "%primary%" in "%primaryText%", so the rows may stand in any
  // order. A marker without a row would stay in the text, where Qt cannot read it as a value.
  for (const auto& [key, value] : keys) s.replace(QLatin1String(key), value);
  return s;
}

// Meant for startup, once the application object exists. The steps depend on their order: style,
// then palette and font, then the sheet, then the fonts of single classes.
void apply(QApplication& app) {
  // System dialogs stay ours: non-native, styled and translated.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  // The application takes ownership of the style. It comes before the palette because a change of
  // style puts the palette back to default colours, which would discard the roles set below.
  app.setStyle(makeStyle());
  QPalette p;
  const QColor text = QColor::fromRgba(kTextPrimary);
  p.setColor(QPalette::Window, QColor::fromRgba(kBackground));
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor::fromRgba(kSurface));
  p.setColor(QPalette::AlternateBase, QColor::fromRgba(kSurfaceVariant));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor::fromRgba(kSurfaceVariant));
  p.setColor(QPalette::ButtonText, QColor::fromRgba(kPrimaryText));
  // The five bevel roles from Light to Shadow run from white through the edge greys to the text
  // greys, each darker than the one before, as styles expect when they shade frames.
  p.setColor(QPalette::Light, QColor::fromRgba(kSurface));
  p.setColor(QPalette::Midlight, QColor::fromRgba(kOutlineVariant));
  p.setColor(QPalette::Mid, QColor::fromRgba(kOutline));
  p.setColor(QPalette::Dark, QColor::fromRgba(kTextTertiary));
  p.setColor(QPalette::Shadow, QColor::fromRgba(kTextSecondary));
  p.setColor(QPalette::Highlight, QColor::fromRgba(kPrimary));
  p.setColor(QPalette::HighlightedText, QColor::fromRgba(kOnPrimary));
  p.setColor(QPalette::Link, QColor::fromRgba(kPrimaryText));
  p.setColor(QPalette::LinkVisited, QColor::fromRgba(kPrimaryText));
  // Tooltips are inverted, light text on the dark text colour, matching the QToolTip rule in the
  // sheet.
  p.setColor(QPalette::ToolTipBase, text);
  p.setColor(QPalette::ToolTipText, QColor::fromRgba(kSurface));
  p.setColor(QPalette::PlaceholderText, QColor::fromRgba(kTextTertiary));
  // The calls above wrote the disabled group along with the others, so the paler text has to be
  // set after them or it would be overwritten.
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
    p.setColor(QPalette::Disabled, role, QColor::fromRgba(kTextDisabled));
  }
  app.setPalette(p);
  // Has to stand before applySourceFonts(), which copies the application font for the editors.
  app.setFont(font(Type::body));
  app.setStyleSheet(styleSheet());
  // After the style sheet: a new sheet is a new style, and a new style drops the class fonts.
  applySourceFonts(app);
  installQtTranslations(app);
}

}  // namespace vostrel::app::theme
