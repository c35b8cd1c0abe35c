#include "platform/qt/picture_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "platform/qt/keymap.h"
#include "platform/qt/qt_picture.h"
#include "platform/qt/twips.h"

namespace lumora::platform::qt {

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Where there is no picture the window's black shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureWidget::SetPicture(PicturePtr picture) {
  m_picture = std::move(picture);
  m_scaled = QImage();
  m_scaledFrom = nullptr;
  if (!m_stretch) TakeNaturalSize();
  update();
}

void PictureWidget::SetStretch(bool on) {
  m_stretch = on;
  if (!m_stretch) TakeNaturalSize();
}

void PictureWidget::TakeNaturalSize() {
  if (!m_picture) return;
  resize(m_picture->NaturalWidth(), m_picture->NaturalHeight());
}

float PictureWidget::Left() const { return WidgetLeft(*this); }
float PictureWidget::Top() const { return WidgetTop(*this); }
float PictureWidget::Width() const { return WidgetWidth(*this); }
float PictureWidget::Height() const { return WidgetHeight(*this); }

void PictureWidget::SetLeft(float twips) { SetWidgetLeft(*this, twips); }
void PictureWidget::SetTop(float twips) { SetWidgetTop(*this, twips); }
void PictureWidget::SetWidth(float twips) { SetWidgetWidth(*this, twips); }
void PictureWidget::SetHeight(float twips) { SetWidgetHeight(*this, twips); }

const QImage& PictureWidget::Scaled() {
  const auto* picture = static_cast<const QtPicture*>(m_picture.get());
  const qreal ratio = devicePixelRatioF();
  const QSize device(static_cast<int>(std::lround(width() * ratio)),
                     static_cast<int>(std::lround(height() * ratio)));
  if (picture == m_scaledFrom && device == m_scaledSize && ratio == m_scaledRatio) return m_scaled;
  const QImage& image = picture->Image();
  // The decoders round a side that falls on a half by the pixel, the control by the twip, so a
  // picture may come a pixel larger than the control: drawn as it is, its last row or column is
  // cut, rather than the whole made again on every presentation.
  const QSize over = image.size() - device;
  const bool asItIs =
      over.width() >= 0 && over.height() >= 0 && over.width() <= 1 && over.height() <= 1;
  // Drawn as an image: a pixmap would be one more copy of the picture on this raster screen.
  m_scaled = asItIs ? image : image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  m_scaled.setDevicePixelRatio(ratio);
  m_scaledFrom = picture;
  m_scaledSize = device;
  m_scaledRatio = ratio;
  return m_scaled;
}

void PictureWidget::SetVisible(bool on) {
  if (on == m_visible) return;
  m_visible = on;
  update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  if (!m_visible || !m_picture || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), Scaled());
}

void PictureWidget::mousePressEvent(QMouseEvent* event) {
  // An invisible control takes no press: it falls through to the window.
  if (!m_visible) return event->ignore();
  event->accept();
  if (m_sink == nullptr) return;
  const QPointF at = event->position();
  m_sink->Image1_MouseDown(MouseButtonCode(event->button()), ShiftMask(event->modifiers()),
                           static_cast<float>(at.x()) * TwipsPerPixelX(),
                           static_cast<float>(at.y()) * TwipsPerPixelY());
}

}  // namespace lumora::platform::qt
