// Image1: draws its picture smoothly scaled to its own size.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

class PictureWidget final : public QWidget, public PictureControl {
 public:
  explicit PictureWidget(QWidget* parent);

  void SetEventSink(EventSink* sink) { m_sink = sink; }

  void SetPicture(PicturePtr picture) override;
  const PicturePtr& Picture() const override { return m_picture; }
  void SetStretch(bool on) override;
  bool Stretch() const override { return m_stretch; }
  void SetVisible(bool on) override;
  bool Visible() const override { return m_visible; }
  float Left() const override;
  float Top() const override;
  float Width() const override;
  float Height() const override;
  void SetLeft(float twips) override;
  void SetTop(float twips) override;
  void SetWidth(float twips) override;
  void SetHeight(float twips) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void TakeNaturalSize();
  // Invisible means undrawn: hiding the widget itself would drop a mouse
  // press that arrives while a presentation has it hidden.
  bool m_visible = true;
  // The picture scaled to the widget's size in device pixels, made when the
  // size, the picture or the pixel ratio changed since the last paint.
  const QImage& Scaled();

  EventSink* m_sink = nullptr;
  PicturePtr m_picture;
  bool m_stretch = false;
  QImage m_scaled;  // shares the picture's pixels when they fit the control as they are
  const void* m_scaledFrom = nullptr;
  QSize m_scaledSize;
  qreal m_scaledRatio = 0;
};

}  // namespace lumora::platform::qt
