// The toolkit on Qt Widgets. Made before the QApplication, so that the program can list its folder
// and begin its first picture while Qt starts; its window exists from OpenWindows on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/worker_pool.h"

#include "platform/qt/component_loader.h"
#include "platform/qt/directory_listing.h"
#include "platform/qt/form_window.h"
#include "platform/qt/launch.h"
#include "platform/qt/qt_started.h"
#include "platform/qt/screen_ahead.h"
#include "platform/qt/sink_timer.h"
#include "platform/toolkit.h"

namespace lumora::platform::qt {

class QtToolkit final : public Toolkit {
 public:
  // arguments: the program's arguments after its name, as raw bytes;
  // executableDir: the folder of the program, where components are looked for;
  // readAhead: a folder's names read while the toolkit started;
  // screenAhead: the screen until the window exists, when the window system told it.
  QtToolkit(std::vector<std::string> arguments, std::string executableDir, ReadAhead readAhead = {},
            std::optional<ScreenPixels> screenAhead = {});
  ~QtToolkit() override;

  // Once the QApplication is there: makes the window and lets posted tasks through.
  void OpenWindows();

  FormWindow& Form() override { return *m_form; }
  PictureWidget& Image1() override { return m_form->Image1(); }
  CaptionLabel& Caption() override { return m_form->Caption(); }
  void SetEventSink(EventSink* sink) override;

  float ScreenWidth() const override;
  float ScreenHeight() const override;
  float TwipsPerPixelY() const override;

  void MessageBox(const std::string& text) override;
  std::string FirstFile(const std::string& folder) override { return m_listing.First(folder); }
  std::string NextFile() override { return m_listing.Next(); }
  std::vector<std::string> RestOfFiles() override { return m_listing.Rest(); }
  std::string CommandLine() const override { return m_commandLine; }
  PicturePtr LoadPicture(const DecodeRequest& request) override;
  std::unique_ptr<Component> CreateComponent(const std::string& progId) override;
  int DecodeThreads() const override { return m_decoders.Threads(); }
  void RunDecode(std::function<void()> job) override { m_decoders.Run(std::move(job)); }
  std::optional<FileStamp> Stamp(const std::string& path) const override;
  void Post(std::function<void()> task) override { m_timer.Post(std::move(task)); }
  std::string LowerCase(std::string_view text) const override;
  void PumpEvents() override;
  double Now() const override;
  void StartTimer(double seconds) override { m_timer.Start(seconds); }
  void StopTimer() override { m_timer.Stop(); }
  [[noreturn]] void EndProgram(int status) override;

 private:
  SinkTimer m_timer;
  std::unique_ptr<FormWindow> m_form;
  DirectoryListing m_listing;
  EventSink* m_sink = nullptr;
  std::optional<ScreenPixels> m_screenAhead;
  // With the device pixel ratio of the screen the program starts on: a box of
  // logical pixels is decoded at that many device pixels to the pixel.
  QtStarted m_qt;
  ComponentLoader m_components;
  std::string m_commandLine;
  // Last: its threads end before what the decodes use.
  WorkerPool m_decoders;
};

}  // namespace lumora::platform::qt
