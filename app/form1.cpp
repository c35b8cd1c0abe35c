#include "app/form1.h"

#include "app/picture_list.h"
#include "app/startup.h"
#include "commands/dispatch.h"
#include "commands/mouse.h"
#include "commands/wrap_index.h"
#include "present/show_picture.h"

namespace lumora::app {

namespace {
constexpr const char* kComponentProgId = "GflAx.GflAx";
}

Form1::Form1(platform::Toolkit& toolkit) : m_toolkit(toolkit), m_autoAdvance(toolkit) {}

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

  m_state.objGflAx = m_toolkit.CreateComponent(kComponentProgId);
  m_state.blnGflAx = m_state.objGflAx ? kTrue : kFalse;

  m_state.strFiles = BuildPictureList(m_toolkit, std::move(strFile), m_state.blnGflAx);
  // A folder with files but no picture among them is bad input, as an empty
  // folder is: there is nothing to present.
  if (m_state.strFiles.size() == 1 && m_state.strFiles[0].empty()) return EndWithUsage();
  SortPictureList(m_state.strFiles, m_toolkit);
  m_state.lngIndex = FirstEntry(m_state.strFiles);

  m_source = std::make_unique<present::DirectSource>(m_toolkit, m_state.objGflAx.get());
  ShowPicture();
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

void Form1::ShowPicture() {
  present::PresentPicture(m_state, m_toolkit, *m_source);
  m_autoAdvance.AfterPresentation(m_state);
}

}  // namespace lumora::app
