// Form1: the frameless, black top-level window that holds Image1 and Label.
#pragma once

#include <QRect>
#include <QWidget>

#include "platform/qt/caption_label.h"
#include "platform/qt/keyboard.h"
#include "platform/qt/picture_control.h"
#include "platform/qt/sink_timer.h"
#include "platform/toolkit.h"

namespace lumora::platform::qt {

class FormWindow final : public QWidget, public Window {
 public:
  // timer is held while the window waits for the window manager.
  explicit FormWindow(SinkTimer& timer);

  void SetEventSink(EventSink* sink);
  PictureWidget& Image1() { return *m_image; }
  CaptionLabel& Caption() { return *m_caption; }

  float Left() const override;
  float Top() const override;
  float Width() const override;
  float Height() const override;
  void SetLeft(float twips) override;
  void SetTop(float twips) override;
  void SetWidth(float twips) override;
  void SetHeight(float twips) override;
  // No control of the window takes the focus, so keys reach the window either way.
  void SetKeyPreview(bool on) override { m_keyPreview = on; }
  WindowState State() const override { return m_state; }
  void SetState(WindowState state) override;
  void SetAutoRedraw(bool on) override { setUpdatesEnabled(on); }
  void Show() override;
  void Refresh() override { repaint(); }
  void Unload() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Tab is a key like any other here, not a focus move.
  bool focusNextPrevChild(bool next) override;

 private:
  bool WindowManagerRuns() const;
  // Lets the window manager's answer to a state change arrive: returns on
  // the next resize or after a short while.
  void AwaitResize();

  SinkTimer& m_timer;
  EventSink* m_sink = nullptr;
  Keyboard m_keyboard;
  PictureWidget* m_image;
  CaptionLabel* m_caption;
  bool m_keyPreview = false;
  WindowState m_state = WindowState::Normal;
  QRect m_normalGeometry;
};

}  // namespace lumora::platform::qt
