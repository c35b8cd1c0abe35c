// The program's one window, Form1, with its picture control Image1 and its
// caption Label; the screen it stands on; the message box; and the events the
// window raises. Positions and sizes are twips held as single-precision
// numbers. From the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/decoding.h"

namespace lumora::platform {

// Position and size. A write takes effect at once; a read returns what the
// object took, possibly adjusted (to whole pixels, say).
class Rectangle {
 public:
  virtual ~Rectangle() = default;
  virtual float Left() const = 0;
  virtual float Top() const = 0;
  virtual float Width() const = 0;
  virtual float Height() const = 0;
  virtual void SetLeft(float twips) = 0;
  virtual void SetTop(float twips) = 0;
  virtual void SetWidth(float twips) = 0;
  virtual void SetHeight(float twips) = 0;
};

enum class WindowState { Normal, Maximised };

class Window : public Rectangle {
 public:
  // When on, every key press reaches the window, whichever control has focus.
  virtual void SetKeyPreview(bool on) = 0;
  // Back to Normal, the window takes its last normal position and size.
  // While Maximised it keeps filling the screen: writes of left, top, width
  // and height are dropped.
  virtual WindowState State() const = 0;
  virtual void SetState(WindowState state) = 0;
  // Persistent redraw: while off, nothing of the window is drawn.
  virtual void SetAutoRedraw(bool on) = 0;
  virtual void Show() = 0;
  // Repaints now.
  virtual void Refresh() = 0;
  // Raises the unload event (EventSink::Form_Unload), which ends the program.
  virtual void Unload() = 0;
};

class PictureControl : public Rectangle {
 public:
  virtual void SetPicture(PicturePtr picture) = 0;
  virtual const PicturePtr& Picture() const = 0;
  // Stretch off: the control takes its picture's natural size at once.
  // Stretch on: the picture is scaled to the control's size.
  virtual void SetStretch(bool on) = 0;
  virtual bool Stretch() const = 0;
  virtual void SetVisible(bool on) = 0;
  virtual bool Visible() const = 0;
};

// Sizes itself to its text.
class Label {
 public:
  virtual ~Label() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual const std::string& Text() const = 0;
  virtual void SetTop(float twips) = 0;
  virtual float Top() const = 0;
  virtual void SetVisible(bool on) = 0;
  virtual bool Visible() const = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Size in twips and twips per pixel (vertical). Before the window exists,
  // the screen as the window system told it at start, which may differ from
  // what it tells later; 0 when it could not be told.
  virtual float ScreenWidth() const = 0;
  virtual float ScreenHeight() const = 0;
  virtual float TwipsPerPixelY() const = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal box with the text and one OK button, titled with the program's
  // name; returns when it is closed.
  virtual void MessageBox(const std::string& text) = 0;
};

// Receives the window's events; the toolkit calls it on the user-interface
// thread from its event loop, never from inside another of its calls.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Raised once at start, before the window exists: only the screen, the
  // files, decoding and the process may be used; tasks posted meanwhile run
  // once the event loop does.
  virtual void Form_Initialize() = 0;
  // Raised once, when the program starts, after Form_Initialize.
  virtual void Form_Load() = 0;
  // Raised by Window::Unload; the unload goes ahead unless Cancel is set.
  virtual void Form_Unload(int16_t& Cancel) = 0;
  // intKeycode is a Windows virtual-key code.
  virtual void Form_KeyDown(int16_t intKeycode, int16_t intShift) = 0;
  // intButton: 1 left, 2 right, 4 middle, other buttons their own values.
  virtual void Form_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) = 0;
  virtual void Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) = 0;
  // The one-shot timer set with EventLoop::StartTimer has run out.
  virtual void Timer() = 0;
};

}  // namespace lumora::platform
