/*
 * Answers the program's toolkit calls from maps and values a test fills in, and records many of
 * them for the test to check. Decode jobs go through RunDecode to a worker pool; what they post is
 * queued and runs on the thread that calls DeliverPost, DeliverUntil or Settle. m_postMutex guards
 * that queue and the decode counters, and m_postChanged wakes the waiting side when a task arrives
 * or a decode ends. Advance moves the clock and fires the timer.
 */
#include "platform/fake/fake_toolkit.h"

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace lumora::platform::fake {

void FakeWindow::SetState(WindowState state) {
  // Maximising twice would otherwise save the maximised rectangle as the normal one, and the way
  // back to the old place would be lost.
  if (state == m_state) return;
  if (state == WindowState::Maximised) {
    m_normal[0] = m_left, m_normal[1] = m_top, m_normal[2] = m_width, m_normal[3] = m_height;
    m_left = 0, m_top = 0, m_width = maximisedWidth, m_height = maximisedHeight;
  } else {
    m_left = m_normal[0], m_top = m_normal[1], m_width = m_normal[2], m_height = m_normal[3];
  }
  m_state = state;
}

void FakePictureControl::SetPicture(PicturePtr picture) {
  m_picture = std::move(picture);
  if (!m_stretch) TakeNaturalSize();
}

void FakePictureControl::SetStretch(bool on) {
  m_stretch = on;
  if (!m_stretch) TakeNaturalSize();
}

// The control measures in twips: a picture 100 pixels wide at 15 twips per pixel becomes 1500
// wide. Without a picture the last size stays.
void FakePictureControl::TakeNaturalSize() {
  if (!m_picture) return;
  m_width = float(m_picture->NaturalWidth()) * m_tpp;
  m_height = float(m_picture->NaturalHeight()) * m_tpp;
}

bool FakeComponent::LoadBitmap(const std::string& path) {
  calls.push_back("LoadBitmap " + path);
  m_gaveUp = false;
  auto it = m_files.find(path);
  if (it == m_files.end()) return false;  // keeps whatever it held before
  m_held = it->second;
  m_heldTag = path;
  return true;
}

std::optional<std::string> FakeComponent::EXIFGetByID(int tagId) {
  calls.push_back("EXIFGetByID " + std::to_string(tagId));
  if (!m_held || tagId != 274) return std::nullopt;
  return m_held->orientation;
}

bool FakeComponent::Rotate(int degrees) {
  calls.push_back("Rotate " + std::to_string(degrees));
  if (!m_held || (degrees != 90 && degrees != 180 && degrees != 270)) return false;
  // A quarter turn makes 400 by 300 into 300 by 400, a half turn keeps the size. Only the held
  // copy turns, so loading the path again gives the unturned picture.
  if (degrees != 180) std::swap(m_held->width, m_held->height);
  m_heldTag += " rotated " + std::to_string(degrees);
  return true;
}

PicturePtr FakeComponent::GetPicture() {
  calls.push_back("GetPicture");
  if (cancelled) m_gaveUp = true;
  if (!m_held || cancelled) return nullptr;
  return std::make_shared<FakePicture>(m_held->width, m_held->height, m_heldTag);
}

FakeToolkit::FakeToolkit()
    : window([this] {
        int16_t cancel = 0;
        if (m_sink) m_sink->Form_Unload(cancel);
      }) {
  window.maximisedWidth = screenWidth;
  window.maximisedHeight = screenHeight;
}

FakeToolkit::~FakeToolkit() { m_pool.reset(); }

void FakeToolkit::Start(EventSink& sink) {
  SetEventSink(&sink);
  // True by default, so a test that skips Start can use the window at once. If Form_Initialize
  // throws, it stays false.
  windowOpen = false;
  sink.Form_Initialize();
  windowOpen = true;
  sink.Form_Load();
}

void FakeToolkit::RequireWindow() const {
  if (!windowOpen) throw std::logic_error("the window was used before it exists");
}

void FakeToolkit::MessageBox(const std::string& text) {
  RequireWindow();
  messageBoxes.push_back(text);
  if (onMessageBox) onMessageBox(text);
}

std::string FakeToolkit::FirstFile(const std::string& folder) {
  listedFolders.push_back(folder);
  auto it = folders.find(folder);
  m_listing = it == folders.end() ? std::vector<std::string>{} : it->second;
  m_next = 0;
  return NextFile();
}

std::string FakeToolkit::NextFile() {
  return m_next < m_listing.size() ? m_listing[m_next++] : std::string();
}

std::vector<std::string> FakeToolkit::RestOfFiles() {
  std::vector<std::string> rest(m_listing.begin() + std::ptrdiff_t(m_next), m_listing.end());
  m_next = m_listing.size();
  return rest;
}

PicturePtr FakeToolkit::LoadPicture(const DecodeRequest& request) {
  // Called before the lock is taken, so a decode held in this hook does not keep others from
  // recording their loads.
  if (beforeLoad) beforeLoad(request);
  std::lock_guard lock(m_loadMutex);
  loads.push_back(request);
  auto it = pictures.find(request.path);
  if (it == pictures.end()) return nullptr;
  return std::make_shared<FakePicture>(it->second.first, it->second.second, request.path);
}

std::unique_ptr<Component> FakeToolkit::CreateComponent(const std::string& progId) {
  if (progId != "GflAx.GflAx" || !component) return nullptr;
  auto created = std::make_unique<FakeComponent>(*component);
  createdComponent = created.get();
  return created;
}

std::optional<FileStamp> FakeToolkit::Stamp(const std::string& path) const {
  auto it = stamps.find(path);
  if (it == stamps.end()) return FileStamp{};
  return it->second;
}

void FakeToolkit::RunDecode(std::function<void()> job) {
  if (!m_pool) m_pool = std::make_unique<WorkerPool>(decodeThreads);
  {
    std::lock_guard lock(m_postMutex);
    // Counted before the pool gets the job, so Settle cannot find zero while the job still waits
    // for a thread.
    ++m_decodesUnderWay;
    ++m_decodesGiven;
  }
  if (!windowOpen) ++decodesGivenBeforeWindow;
  m_pool->Run([this, job = std::move(job)] {
    job();
    {
      // Lowered only after the job has returned: whatever it posted is already queued when Settle
      // sees the count reach zero.
      std::lock_guard lock(m_postMutex);
      --m_decodesUnderWay;
    }
    m_postChanged.notify_all();
  });
}

void FakeToolkit::Post(std::function<void()> task) {
  {
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(task));
  }
  m_postChanged.notify_all();
}

bool FakeToolkit::DeliverPost(double timeoutSeconds) {
  std::function<void()> task;
  {
    std::unique_lock lock(m_postMutex);
    if (!m_postChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                [this] { return !m_posted.empty(); }))
      return false;
    task = std::move(m_posted.front());
    m_posted.pop_front();
  }
  // Runs with the lock released, since the task may itself call Post or RunDecode, which take the
  // same mutex.
  task();
  return true;
}

bool FakeToolkit::DeliverUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    DeliverPost(0.001);
  }
  return true;
}

bool FakeToolkit::Settle(double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_postMutex);
      if (!m_postChanged.wait_until(lock, deadline,
                                    [this] { return !m_posted.empty() || m_decodesUnderWay == 0; }))
        return false;
      // An empty queue after the wait means that no decode is under way either. Otherwise one task
      // runs and the loop looks again, as it may have started more decodes.
      if (m_posted.empty()) return true;
      task = std::move(m_posted.front());
      m_posted.pop_front();
    }
    task();
  }
}

std::string FakeToolkit::LowerCase(std::string_view text) const {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

void FakeToolkit::Advance(double seconds) {
  // With 2 seconds on the timer, Advance(5) moves 2, raises Timer and has 3 left. If the handler
  // starts 2 again each time, it fires once more and the last second leaves 1 on the timer.
  while (timer && *timer <= seconds) {
    const double step = *timer;
    now += step / kSecondsPerDay;
    seconds -= step;
    // Cleared before the event, so a StartTimer inside the handler is kept.
    timer.reset();
    if (m_sink) m_sink->Timer();
  }
  now += seconds / kSecondsPerDay;
  if (timer) *timer -= seconds;
}

}  // namespace lumora::platform::fake
