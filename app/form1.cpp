#include "app/form1.h"

#include <future>

#include "app/picture_list.h"
#include "app/startup.h"
#include "commands/dispatch.h"
#include "commands/mouse.h"
#include "commands/wrap_index.h"
#include "present/cached_source.h"
#include "present/neighbours.h"
#include "present/show_picture.h"

namespace lumora::app {

namespace {
constexpr const char* kComponentProgId = "GflAx.GflAx";
// Pictures decoded ahead in the direction of travel (one more is kept behind).
constexpr int kAhead = 3;
// The current picture, those ahead and the one behind.
constexpr present::CacheLimits kCacheLimits{kAhead + 2, std::size_t{40} << 20};
}  // namespace

Form1::Form1(platform::Toolkit& toolkit, int decodeWorkers)
    : m_toolkit(toolkit), m_autoAdvance(toolkit), m_decodeWorkers(decodeWorkers) {}

void Form1::Form_Load() {
  platform::Window& form = m_toolkit.Form();
  m_state.lngRotation = 2;
  m_state.blnFullScreen = kFalse;
  form.SetKeyPreview(true);
  form.SetHeight(m_toolkit.ScreenHeight() - 30 * m_toolkit.TwipsPerPixelY());
  form.SetWidth(form.Height());
  form.SetLeft(m_toolkit.ScreenWidth() - form.Width());
  form.SetTop(0);
  form.Show();

  m_state.strFolder = m_toolkit.CommandLine();
  if (m_state.strFolder.empty()) return EndWithUsage();
  m_state.strFolder = CleanFolder(std::move(m_state.strFolder));

  std::string strFile = m_toolkit.FirstFile(m_state.strFolder);
  if (strFile.empty()) return EndWithUsage();

  if (m_decodeWorkers > 0) {
    // With threads to spare, the component is probed while the folder is read,
    // and the first picture decodes while the list is sorted.
    auto probe = std::async(std::launch::async,
                            [this] { return m_toolkit.CreateComponent(kComponentProgId); });
    std::vector<std::string> names = ReadListing(m_toolkit, std::move(strFile));
    m_state.objGflAx = probe.get();
    m_state.blnGflAx = m_state.objGflAx ? kTrue : kFalse;
    m_state.strFiles = KeepPictures(std::move(names), m_toolkit, m_state.blnGflAx);
  } else {
    m_state.objGflAx = m_toolkit.CreateComponent(kComponentProgId);
    m_state.blnGflAx = m_state.objGflAx ? kTrue : kFalse;
    m_state.strFiles = BuildPictureList(m_toolkit, std::move(strFile), m_state.blnGflAx);
  }
  // A folder with files but no picture among them is bad input, as an empty
  // folder is: there is nothing to present.
  if (m_state.strFiles.size() == 1 && m_state.strFiles[0].empty()) return EndWithUsage();
  m_source = MakeSource();
  if (m_decodeWorkers > 0) {
    Form1State first;
    first.strFolder = m_state.strFolder;
    first.strFiles = {m_state.strFiles[FirstInOrder(m_state.strFiles, m_toolkit)]};
    first.blnGflAx = m_state.blnGflAx;
    first.lngRotation = m_state.lngRotation;
    m_source->TryFetch(present::RequestFor(first, m_toolkit, 0));
  }
  SortPictureList(m_state.strFiles, m_toolkit);
  m_state.lngIndex = FirstEntry(m_state.strFiles);

  m_lastIndex = m_state.lngIndex;
  ShowPicture();
}

std::unique_ptr<present::PictureSource> Form1::MakeSource() {
  auto direct = std::make_unique<present::DirectSource>(m_toolkit, m_state.objGflAx.get());
  if (m_decodeWorkers <= 0) return direct;
  // The component is single-threaded per instance: each worker has its own.
  std::vector<std::unique_ptr<present::PictureSource>> workers;
  for (int i = 0; i < m_decodeWorkers; ++i) {
    std::unique_ptr<platform::Component> component;
    if (m_state.blnGflAx != kFalse) component = m_toolkit.CreateComponent(kComponentProgId);
    workers.push_back(std::make_unique<present::DirectSource>(m_toolkit, std::move(component)));
  }
  return std::make_unique<present::CachedSource>(m_toolkit, std::move(direct), std::move(workers),
                                                 kCacheLimits);
}

void Form1::EndWithUsage() {
  m_toolkit.MessageBox(kUsageMessage);
  m_toolkit.Form().Unload();
}

void Form1::Form_Unload(int16_t& /*Cancel*/) { m_toolkit.EndProgram(0); }

void Form1::Form_KeyDown(int16_t intKeycode, int16_t /*intShift*/) {
  const auto binding = commands::LookUpKey(intKeycode);
  if (binding) return Answer(binding->command, binding->argument);
  Answer(std::nullopt, 0);
}

void Form1::Form_MouseDown(int16_t intButton, int16_t /*intShift*/, float /*sngX*/,
                           float /*sngY*/) {
  Answer(commands::MouseCommand(intButton), 0);
}

void Form1::Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) {
  Form_MouseDown(intButton, intShift, sngX, sngY);
}

void Form1::Answer(std::optional<commands::Command> command, int16_t argument) {
  // Ended before the command runs, so nothing advances under the help box.
  m_autoAdvance.EndWait();
  if (command && commands::RunCommand(*command, argument, m_state, m_toolkit) ==
                     commands::AfterCommand::Nothing)
    return;
  commands::WrapIndex(m_state);
  ShowPicture();
}

void Form1::Timer() {
  if (m_autoAdvance.OnTimer(m_state)) ShowPicture();
}

void Form1::Woken() {
  if (m_waiting) ShowPicture();
}

void Form1::ShowPicture() {
  m_direction =
      present::TravelDirection(m_state.strFiles, m_lastIndex, m_state.lngIndex, m_direction);
  m_lastIndex = m_state.lngIndex;
  auto picture = m_source->TryFetch(present::RequestFor(m_state, m_toolkit, m_state.lngIndex));
  if (!picture) {
    // Keys go on moving the index meanwhile; the latest one is presented.
    m_waiting = true;
    // The first picture decodes alone: decodes side by side slow each other down.
    if (m_presented) PrefetchAround();
    return;
  }
  Present(std::move(*picture));
}

void Form1::Present(platform::PicturePtr picture) {
  m_waiting = false;
  m_presented = true;
  present::PresentPicture(m_state, m_toolkit, std::move(picture));
  m_autoAdvance.AfterPresentation(m_state);
  PrefetchAround();
}

void Form1::PrefetchAround() {
  std::vector<present::PictureRequest> requests;
  for (const int32_t index :
       present::Neighbours(m_state.strFiles, m_state.lngIndex, m_direction, kAhead))
    requests.push_back(present::RequestFor(m_state, m_toolkit, index));
  m_source->Prefetch(std::move(requests));
}

}  // namespace lumora::app
