#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

class QApplication;
class QLabel;
class QWidget;

// The one light theme of the interface: the palette roles, shapes, spacing and type every screen
// draws with. Widgets paint from these names; changing the look is editing this file.
namespace vostrel::app::theme {

// The seed the primary role is built from.
inline constexpr QRgb kSeed = 0xFF1976D2;

// ---- Palette roles -------------------------------------------------------------------------
// Each role has its fill, the text on that fill, a tinted container and the text on it. Text
// colours meet 4.5:1 on every surface they are used on; fills and control edges meet 3:1.
inline constexpr QRgb kPrimary = 0xFF1976D2;             // filled buttons, selection, focus, indicators
inline constexpr QRgb kOnPrimary = 0xFFFFFFFF;
inline constexpr QRgb kPrimaryText = 0xFF1565C0;         // links and text buttons on any surface
inline constexpr QRgb kPrimaryContainer = 0xFFE3F2FD;    // tonal buttons, chosen tiles, banners
inline constexpr QRgb kOnPrimaryContainer = 0xFF0D47A1;
inline constexpr QRgb kPrimaryContainerHigh = 0xFFBBDEFB;  // hovered tonal controls

inline constexpr QRgb kSuccess = 0xFF2E7D32;
inline constexpr QRgb kOnSuccess = 0xFFFFFFFF;
inline constexpr QRgb kSuccessContainer = 0xFFE8F5E9;
inline constexpr QRgb kOnSuccessContainer = 0xFF1B5E20;

inline constexpr QRgb kDanger = 0xFFD32F2F;
inline constexpr QRgb kOnDanger = 0xFFFFFFFF;
inline constexpr QRgb kDangerContainer = 0xFFFDECEA;
inline constexpr QRgb kOnDangerContainer = 0xFFB71C1C;

inline constexpr QRgb kWarning = 0xFF9C5700;             // warning text and icons (amber is unreadable on white)
inline constexpr QRgb kOnWarning = 0xFFFFFFFF;
inline constexpr QRgb kWarningContainer = 0xFFFFF3E0;
inline constexpr QRgb kOnWarningContainer = 0xFF8A4B00;

inline constexpr QRgb kNeutral = 0xFF616161;             // neutral badges and icons
inline constexpr QRgb kOnNeutral = 0xFFFFFFFF;
inline constexpr QRgb kNeutralContainer = 0xFFEEEEEE;

// Surfaces, from the window behind everything to the fields on a card.
inline constexpr QRgb kBackground = 0xFFF7F9FC;          // window behind cards and lists
inline constexpr QRgb kSurface = 0xFFFFFFFF;             // cards, sheets, dialogs, fields
inline constexpr QRgb kSurfaceVariant = 0xFFF5F5F5;      // unfocused fields, chips, grooves

// Edges.
inline constexpr QRgb kOutline = 0xFF8C8C8C;             // control edges and scrollbar handles (3:1)
inline constexpr QRgb kOutlineVariant = 0xFFE0E0E0;      // dividers and card borders (decorative)
inline constexpr QRgb kScrim = 0x66000000;               // dims what lies behind a modal

// Text levels.
inline constexpr QRgb kTextPrimary = 0xFF1A1C1E;         // body text and titles
inline constexpr QRgb kTextSecondary = 0xFF5F6368;       // labels, row keys
inline constexpr QRgb kTextTertiary = 0xFF6B6B6B;        // notes, hints, placeholders
inline constexpr QRgb kTextDisabled = 0xFF9E9E9E;        // disabled controls (exempt from contrast)

// ---- Swatches the screens fix by value ------------------------------------------------------
// Kept as given where a screen names the exact colour (snack bars, panel buttons, countdown ring,
// root badge, "完成" capsule, tag tab labels, sync badge); no other widget uses them.
inline constexpr QRgb kBlue700 = 0xFF1976D2;
inline constexpr QRgb kBlue50 = 0xFFE3F2FD;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr QRgb kRed700 = 0xFFD32F2F;
inline constexpr QRgb kGreen = 0xFF4CAF50;
inline constexpr QRgb kGreen100 = 0xFFC8E6C9;
inline constexpr QRgb kGreen900 = 0xFF1B5E20;
inline constexpr QRgb kYellow800 = 0xFFF9A825;
inline constexpr QRgb kGrey300 = 0xFFE0E0E0;
inline constexpr QRgb kGrey500 = 0xFF9E9E9E;
inline constexpr QRgb kGrey600 = 0xFF757575;
inline constexpr QRgb kGreyFixed999 = 0xFF999999;
inline constexpr QRgb kPanelBorder = 0xFFDDDDDD;
inline constexpr QRgb kCapsuleFill = 0xFFF0F0F0;
inline constexpr QRgb kCapsuleDash = 0xFFBDBDBD;
inline constexpr QRgb kNumberBadge = 0xFFD32F2F;  // "#N" badges, white text
inline constexpr int kNumberBadgeRadius = 3;
// The task list's fixed signals: progress fills, the ribbon, the gantt layer, pills and the review
// card's actions (see app/widgets/task_widgets_style.h, which names them for the views).
inline constexpr QRgb kTeal = 0xFF009688;
inline constexpr QRgb kPurple = 0xFF9C27B0;
inline constexpr QRgb kPurple700 = 0xFF7B1FA2;
inline constexpr QRgb kPurple50 = 0xFFF3E5F5;
inline constexpr QRgb kDeepPurpleA200 = 0xFF7C4DFF;
inline constexpr QRgb kBlue = 0xFF2196F3;
inline constexpr QRgb kBlue300 = 0xFF64B5F6;
inline constexpr QRgb kGanttBlue = 0xFF5B8DEF;
inline constexpr QRgb kAmber700 = 0xFFFFA000;
inline constexpr QRgb kAmber50 = 0xFFFFF8E1;
inline constexpr QRgb kOrange700 = 0xFFF57C00;
inline constexpr QRgb kOrangeGoogle = 0xFFE8710A;
inline constexpr QRgb kRedGoogle = 0xFFC5221F;
inline constexpr QRgb kBlueGrey300 = 0xFF90A4AE;
inline constexpr QRgb kGrey400 = 0xFFBDBDBD;
inline constexpr QRgb kGrey666 = 0xFF666666;
// `rgb` with its alpha replaced.
constexpr QRgb withAlpha(QRgb rgb, int alpha) { return (QRgb(alpha & 0xFF) << 24) | (rgb & 0x00FFFFFFu); }

// ---- Shapes --------------------------------------------------------------------------------
inline constexpr int kRadiusSheet = 16;      // dialogs, sheets, cards of a sheet
inline constexpr int kRadiusControl = 8;     // buttons, fields, combo boxes, boxes inside screens
inline constexpr int kRadiusIndicator = 4;   // check boxes, badges, progress and scroll tracks
inline constexpr int kRadiusCard = 12;       // task cards and the rows built like them
// Keyboard focus: a ring in the primary colour, drawn inside the control's own edge.
inline constexpr int kFocusRingWidth = 2;
// Pills are fully rounded: half their height.
constexpr int pillRadius(int height) { return height / 2; }

inline constexpr int kControlHeight = 32;    // buttons, fields, combo boxes
inline constexpr int kSearchFieldHeight = 40;  // the pill-shaped search fields of pickers
inline constexpr int kDoneCapsuleHeight = 30;  // the pickers' green "完成"
inline constexpr int kIndicatorSize = 16;    // check box and radio indicators
inline constexpr int kScrollBarWidth = 8;
inline constexpr int kProgressHeight = 6;
inline constexpr int kIconSize = 18;
inline constexpr int kDividerWidth = 1;

// Every chip (tags, active filters, presets, filter choices): one pill of one height, padding and
// text size, in a regular and a compact form.
inline constexpr int kChipHeight = 28;
inline constexpr int kChipCompactHeight = 20;
inline constexpr int kChipPadding = 12;
inline constexpr int kChipCompactPadding = 8;
inline constexpr int kChipFontPx = 13;
inline constexpr int kChipCompactFontPx = 11;

// ---- Spacing -------------------------------------------------------------------------------
inline constexpr int kSpaceXXS = 2;
inline constexpr int kSpaceXS = 4;
inline constexpr int kSpaceS = 8;
inline constexpr int kSpaceM = 12;
inline constexpr int kSpaceL = 16;
inline constexpr int kSpaceXL = 20;          // page margins
inline constexpr int kSpaceXXL = 24;

// ---- Type ----------------------------------------------------------------------------------
// Sizes in logical pixels. Body is also the size of every control's text (buttons, fields, tabs).
enum class Type { caption, body, title, headline };
inline constexpr int kCaptionPx = 12;
inline constexpr int kBodyPx = 13;
inline constexpr int kTitlePx = 16;
inline constexpr int kHeadlinePx = 20;
int pixelSize(Type type);

// Latin first, then CJK, then emoji, then a font every Debian has.
QStringList fontFamilies();
// A font of the chain at `pixelSize` logical pixels.
QFont font(int pixelSize = kBodyPx, int weight = 400);
QFont font(Type type, int weight = 400);
// The chain with the text face ahead of the emoji face, for symbols the emoji face would draw as
// colour pictures ("☑"); only for the symbol itself, an emoji beside it would lose its colours.
QFont symbolFont(int pixelSize = kBodyPx);
// The same chain led by a monospace face, for versions, hashes and paths.
QFont monoFont(int pixelSize = kBodyPx);
// Editors show text as it is stored: the chain's Latin face would draw "-->" as one arrow.
void applySourceFonts(QApplication& app);
// Reads the font configuration and loads the faces of the body and title type, so that the first
// screen's text does not wait for them; run where the interface would otherwise wait.
void warmFonts();

// ---- Roles on stock widgets ----------------------------------------------------------------
// The shared style sheet keys on these properties, so screens never write style sheets.
// listRow: a full-width flat row; tile: an outlined card-like row; textNeutral: a grey text button;
// doneCapsule: the pickers' green "完成"; dangerFilled: a destructive answer, filled in the danger colour.
enum class ButtonKind { outlined, filled, tonal, text, danger, textDanger, textNeutral, listRow, tile, doneCapsule, dangerFilled };
void setButtonKind(QWidget* button, ButtonKind kind);
enum class TextRole { primary, secondary, tertiary, link, danger, warning, success, onPrimaryContainer };
void setTextRole(QWidget* label, TextRole role);
QRgb textColor(TextRole role);
// neutral is the light grey box (grey 100) of copyable values.
enum class BoxRole { danger, warning, info, success, neutral };
// A selectable pill (presets, filters): property "selected" true fills it with the primary colour.
void setChip(QWidget* chip);
// The pickers' one-line input capsule: grey with a dashed edge, white with a primary edge focused.
void setCapsuleField(QWidget* field);
// A field or text area without an edge or padding of its own, for the boxes that draw the edge.
void setBareField(QWidget* field);
// A pill-shaped search field (surface variant at rest, white with the primary edge when focused).
void setSearchField(QWidget* field);
// A tinted box with rounded corners in the role's container colours: a label gets padding round its
// text, a frame that holds other widgets takes its padding from its layout.
void setBoxRole(QWidget* box, BoxRole role);
// A small badge beside a heading ("实时"): white caption text on the role's full colour, tight padding.
void setBadgeRole(QLabel* badge, BoxRole role);

// While one stands, a role or kind set on a widget not yet polished is only recorded, and the widget is
// styled once, at its first polish (shown or measured), instead of at once and again then. For widgets
// built in bulk, as the chat's bubbles are while the column scrolls. A widget already polished is
// restyled at once as ever. A font set after the role stays; styled at once, the widget's next polish
// puts back the font it had when the role was set.
class DeferredStyling {
 public:
  DeferredStyling();
  ~DeferredStyling();
  DeferredStyling(const DeferredStyling&) = delete;
  DeferredStyling& operator=(const DeferredStyling&) = delete;
};

// `base` with its window in the surface colour, for lists that fill their background.
QPalette surfacePalette(QPalette base);
// `base` for a plain QFrame line in the divider colour.
QPalette dividerPalette(QPalette base);

// WCAG 2 contrast ratio of two opaque colours (1 … 21).
double contrastRatio(QColor a, QColor b);
// The text colour on a fill a screen fixes by value: white where white meets 4.5:1 on it, else the
// primary text colour, so a light fill (#9E9E9E, #F57C00) keeps its colour and takes dark text.
QRgb textOnFill(QRgb fill);

// Fusion under the theme's proxy style, the palette, the font chain and the shared style sheet.
void apply(QApplication& app);
// The shared style sheet alone, for a test or a window that was made before apply().
QString styleSheet();

// The primary colour in a lighter or darker tone (0 black … 100 white), for tinted surfaces.
QColor primaryTone(int tone);

}  // namespace vostrel::app::theme
