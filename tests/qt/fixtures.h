// Shared helpers of the toolkit tests: a temporary folder, picture files made
// at run time and a sink that records what reaches it.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace lumora::platform::qt::test {

class TempFolder {
 public:
  TempFolder();
  // The folder's path, ending in '/'.
  std::string Path() const;
  std::string Write(const std::string& name, const QByteArray& bytes) const;
  std::string WriteImage(const std::string& name, const QImage& image, const char* format) const;

 private:
  QTemporaryDir m_dir;
};

QImage Filled(int width, int height, QColor colour);
// A GIF of one frame per colour, every frame width x height of its colour.
QByteArray Gif(int width, int height, const std::vector<QColor>& frames);
// A BMP header claiming the given size, with no pixels behind it.
QByteArray BmpHeader(int width, int height);
// The picture encoded in the given format, as a file would hold it.
QByteArray Encoded(const QImage& image, const char* format);
// The JPEG with an APP2 ICC_PROFILE segment of the given bytes right after its start marker.
QByteArray WithJpegProfile(const QByteArray& jpeg, const QByteArray& profile);
// The PNG with a chunk of the given type and data (its CRC correct) right after its header.
QByteArray WithPngChunk(const QByteArray& png, const QByteArray& type, const QByteArray& data);

struct SinkCall {
  std::string event;
  int code = 0;
  int shift = 0;
  float x = 0;
  float y = 0;
};

class RecordingSink final : public EventSink {
 public:
  void Form_Initialize() override { calls.push_back({"Initialize"}); }
  void Form_Load() override { calls.push_back({"Load"}); }
  void Form_Unload(int16_t& Cancel) override {
    calls.push_back({"Unload"});
    Cancel = cancelUnload;
  }
  void Form_KeyDown(int16_t intKeycode, int16_t intShift) override {
    calls.push_back({"KeyDown", intKeycode, intShift});
  }
  void Form_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override {
    calls.push_back({"FormMouseDown", intButton, intShift, sngX, sngY});
  }
  void Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override {
    calls.push_back({"ImageMouseDown", intButton, intShift, sngX, sngY});
  }
  void Timer() override { calls.push_back({"Timer"}); }

  std::vector<SinkCall> calls;
  int16_t cancelUnload = -1;
};

}  // namespace lumora::platform::qt::test
