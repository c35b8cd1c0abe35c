#include "app/form1.h"

#include <variant>

#include "app/picture_list.h"
#include "app/startup.h"
#include "commands/dispatch.h"
#include "model/navigation.h"
#include "present/neighbours.h"
#include "present/show_picture.h"

namespace lumora::app {

namespace {
constexpr const char* kComponentProgId = "GflAx.GflAx";
// The status of a program called the wrong way, so that a script can tell.
constexpr int kUsageStatus = 2;
// Pictures decoded ahead in the direction of travel (one more is kept behind).
constexpr int kAhead = 3;
// The current picture, those ahead and the one behind.
constexpr present::CacheLimits kCacheLimits{kAhead + 2, std::size_t{40} << 20};

// The window's height at start, in twips: the screen's less 30 pixels.
float StartHeight(const platform::Screen& screen) {
  return screen.ScreenHeight() - 30 * screen.TwipsPerPixelY();
}

bool NoPictures(const std::vector<std::string>& strFiles) {
  return strFiles.empty() || (strFiles.size() == 1 && strFiles[0].empty());
}
}  // namespace

Form1::Form1(platform::Toolkit& toolkit)
    : m_toolkit(toolkit),
      m_autoAdvance(toolkit),
      m_pictures(
          toolkit, toolkit, toolkit, [this](int slot) { return MakeDecoder(slot); }, kCacheLimits,
          [this](present::Ticket ticket, platform::PicturePtr picture) {
            PictureArrived(ticket, std::move(picture));
          }) {}

void Form1::Form_Initialize() {
  m_state.lngRotation = 2;
  m_state.strFolder = m_toolkit.CommandLine();
  if (m_state.strFolder.empty()) return;
  m_state.strFolder = CleanFolder(std::move(m_state.strFolder));

  std::string strFile = m_toolkit.FirstFile(m_state.strFolder);
  if (strFile.empty()) return;

  m_state.objGflAx = m_toolkit.CreateComponent(kComponentProgId);
  m_state.blnGflAx = m_state.objGflAx != nullptr;
  m_state.strFiles = BuildPictureList(m_toolkit, std::move(strFile), m_state.blnGflAx);
  if (NoPictures(m_state.strFiles)) return;
  m_first = FirstInOrder(m_state.strFiles, m_toolkit);

  // Form_Load asks again at the window's own size: the same picture, unless
  // the screen it is shown on turns out to be another.
  const float height = StartHeight(m_toolkit);
  const geometry::Size box = present::WindowBox(height, height, m_toolkit.TwipsPerPixelY());
  if (box.width > 0) m_pictures.Fetch(RequestFor(m_state.strFiles[m_first], box));
}

void Form1::Form_Load() {
  platform::Window& form = m_toolkit.Form();
  // lngRotation was set by Form_Initialize, for the first picture's request.
  m_state.blnFullScreen = false;
  form.SetKeyPreview(true);
  form.SetHeight(StartHeight(m_toolkit));
  form.SetWidth(form.Height());
  form.SetLeft(m_toolkit.ScreenWidth() - form.Width());
  form.SetTop(0);
  form.Show();

  // An empty command line, a folder without files, and one with files but
  // no picture among them are bad input: there is nothing to present.
  if (NoPictures(m_state.strFiles)) return EndWithUsage();

  // The first in order is shown from the list as it was read: sorting 100,000 names takes tens
  // of milliseconds, which the first picture need not wait for, nor share the cores with.
  m_state.lngIndex = static_cast<int32_t>(m_first);
  ShowPicture();
}

void Form1::SortOnce() {
  if (m_sorted) return;
  m_sorted = true;
  SortPictureList(m_state.strFiles, SortKeys(m_state.strFiles, m_toolkit));
  // Nothing moved the index before: it still names the first in order, now the first entry.
  m_state.lngIndex = 0;
  WrapIndex(m_state);
}

std::unique_ptr<present::Decoder> Form1::MakeDecoder(int slot) {
  // The component is single-threaded per instance: the first decoding thread
  // uses the program's one instance, every other thread an instance of its own.
  if (slot == 0) return std::make_unique<present::Decoder>(m_toolkit, m_state.objGflAx.get());
  std::unique_ptr<platform::Component> component;
  if (m_state.blnGflAx) component = m_toolkit.CreateComponent(kComponentProgId);
  return std::make_unique<present::Decoder>(m_toolkit, std::move(component));
}

present::PictureRequest Form1::RequestFor(const std::string& entry) const {
  return RequestFor(entry, present::WindowBox(m_toolkit.Form(), m_toolkit.TwipsPerPixelY()));
}

present::PictureRequest Form1::RequestFor(const std::string& entry, geometry::Size box) const {
  return present::RequestFor(
      m_state.strFolder, entry,
      present::ThroughComponent(m_state.blnGflAx, m_toolkit.LowerCase(entry)), m_state.lngRotation,
      box);
}

void Form1::EndWithUsage() {
  m_toolkit.MessageBox(kUsageMessage);
  m_exitStatus = kUsageStatus;
  m_toolkit.Form().Unload();
}

void Form1::Form_Unload(int16_t& /*Cancel*/) { m_toolkit.EndProgram(m_exitStatus); }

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
  SortOnce();
  if (command) {
    if (commands::RunCommand(*command, argument, m_state, m_toolkit) ==
        commands::AfterCommand::Nothing)
      return;
    if (const int travel = commands::Travel(*command)) m_direction = travel;
  }
  WrapIndex(m_state);
  ShowPicture();
}

void Form1::Timer() {
  if (!m_autoAdvance.OnTimer(m_state)) return;
  m_direction = +1;
  ShowPicture();
}

void Form1::ShowPicture() {
  present::PictureRequest request = RequestFor(m_state.strFiles[m_state.lngIndex]);
  auto fetched = m_pictures.Fetch(request);
  if (auto* picture = std::get_if<platform::PicturePtr>(&fetched)) {
    m_awaited.reset();
    return Present(std::move(*picture));
  }
  // Keys go on moving the index meanwhile; the latest one is presented.
  m_awaited = Awaited{std::get<present::Ticket>(fetched), std::move(request)};
  // The first picture decodes alone: decodes side by side slow each other down.
  if (m_presented) PrefetchAround();
}

void Form1::PictureArrived(present::Ticket ticket, platform::PicturePtr picture) {
  if (!m_awaited || m_awaited->ticket != ticket) return;
  const present::PictureRequest& asked = m_awaited->request;
  const geometry::Size box = present::WindowBox(m_toolkit.Form(), m_toolkit.TwipsPerPixelY());
  const bool sameBox = box.width == asked.boxWidth && box.height == asked.boxHeight;
  m_awaited.reset();
  // The window changed size while the picture decoded (a window manager's
  // answer to full screen, say): it is asked for at the new size.
  if (!sameBox) return ShowPicture();
  Present(std::move(picture));
}

void Form1::Present(platform::PicturePtr picture) {
  m_presented = true;
  present::PresentPicture(m_state, m_toolkit, std::move(picture));
  m_autoAdvance.AfterPresentation(m_state);
  PrefetchAround();
}

void Form1::PrefetchAround() {
  // After the first picture is on screen: its neighbours are those of the sorted list.
  SortOnce();
  std::vector<present::PictureRequest> requests;
  for (const int32_t index :
       present::Neighbours(m_state.strFiles, m_state.lngIndex, m_direction, kAhead))
    requests.push_back(RequestFor(m_state.strFiles[index]));
  m_pictures.Prefetch(requests);
}

}  // namespace lumora::app
