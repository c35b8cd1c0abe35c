#include "platform/qt/caption_label.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPalette>

#include "platform/qt/twips.h"

namespace lumora::platform::qt {
namespace {
constexpr float kLeftTwips = 120.0f;
constexpr qreal kPointSize = 8.25;
}  // namespace

QFont CaptionFont() {
  QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setPointSizeF(kPointSize);
  font.setBold(true);
  return font;
}

CaptionLabel::CaptionLabel(QWidget* parent) : QLabel(parent) {
  // File names may hold '<' and '&': never rich text.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFocusPolicy(Qt::NoFocus);
  setFont(CaptionFont());
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Qt::white);
  colours.setColor(QPalette::Window, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);
  move(ToPixels(kLeftTwips, TwipsPerPixelX()), 0);
  // Sized to its text when that is set; measuring now would load the desktop's fonts before
  // the first picture has begun to decode.
  resize(0, 0);
}

void CaptionLabel::LoadFont() {
  if (m_text.empty()) adjustSize();
}

void CaptionLabel::SetText(const std::string& text) {
  m_text = text;
  setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  adjustSize();
}

void CaptionLabel::SetTop(float twips) { move(x(), ToPixels(twips, TwipsPerPixelY())); }

float CaptionLabel::Top() const { return ToTwips(y(), TwipsPerPixelY()); }

void CaptionLabel::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace lumora::platform::qt
