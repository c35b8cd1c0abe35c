// Label: the caption, white plain text on black that sizes itself to its text.
#pragma once

#include <QLabel>
#include <string>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

class CaptionLabel final : public QLabel, public Label {
 public:
  explicit CaptionLabel(QWidget* parent);

  void SetText(const std::string& text) override;
  // Loads the font's metrics (slow the first time: the desktop's font set-up) before any text
  // needs them.
  void LoadFont();
  const std::string& Text() const override { return m_text; }
  void SetTop(float twips) override;
  float Top() const override;
  void SetVisible(bool on) override { setVisible(on); }
  bool Visible() const override { return !isHidden(); }

 protected:
  // A press on the caption is the caption's own, not the window's.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::string m_text;
};

// The caption's font: the desktop's sans font, bold, 8.25 points.
QFont CaptionFont();

}  // namespace lumora::platform::qt
