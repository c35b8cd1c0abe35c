/*
 * Finds the component's shared library, checks the table of functions it exports and wraps its
 * instances as Component objects. Create asks Module, which searches once and remembers the
 * outcome; a new instance is set to native pixels before GflAxComponent takes it over. The wrapper
 * turns the library's status codes into false, nullopt or null, and its pixel buffers into Qt
 * images. Once accepted, a library stays loaded, as every component keeps a pointer to its table.
 */
#include "platform/qt/component_loader.h"

#include <dlfcn.h>

#include <QImage>
#include <cstring>
#include <utility>

#include "gflax/gflax.h"
#include "platform/qt/launch.h"
#include "platform/qt/qt_picture.h"

namespace lumora::platform::qt {
namespace {

constexpr char kModuleFile[] = "GflAx.GflAx.so";
// Enough for an orientation and most other tags; longer values are asked for again at their size.
constexpr size_t kExifTextSize = 64;

class GflAxComponent final : public Component {
 public:
  GflAxComponent(const gflax_module* module, gflax_instance* instance, const QtStarted& qt)
      : m_module(module), m_instance(instance), m_qt(qt) {}
  ~GflAxComponent() override { m_module->destroy(m_instance); }

  bool LoadBitmap(const std::string& path) override {
    // Cleared only here, so a cancel in any later step for the same picture still shows in GaveUp.
    m_gaveUp = false;
    return Succeeded(m_module->load_bitmap(m_instance, path.c_str()));
  }

  std::optional<std::string> EXIFGetByID(int tagId) override {
    char text[kExifTextSize];
    const int length = m_module->exif_get_by_id(m_instance, tagId, text, sizeof text);
    // A failure comes as minus its code.
    if (length < 0 && !Succeeded(-length)) return std::nullopt;
    // length leaves out the terminator and may exceed the buffer: 63 characters fit into 64 bytes,
    // 64 need the second call with 65.
    if (static_cast<size_t>(length) < sizeof text) return std::string(text, size_t(length));
    std::string whole(size_t(length) + 1, '\0');
    if (m_module->exif_get_by_id(m_instance, tagId, whole.data(), whole.size()) != length)
      return std::nullopt;
    whole.pop_back();
    return whole;
  }

  bool Rotate(int degrees) override { return Succeeded(m_module->rotate(m_instance, degrees)); }

  PicturePtr GetPicture() override {
    gflax_picture out{};
    if (!Succeeded(m_module->get_picture(m_instance, &out)) || out.pixels == nullptr)
      return nullptr;
    // The library's numbers are checked before Qt reads by them: 100 pixels take at least 400
    // bytes a row, and a row of 402 is turned down because QImage wants 32-bit aligned rows.
    const bool valid = out.width > 0 && out.height > 0 && out.stride >= out.width * 4 &&
                       out.stride % 4 == 0 && out.natural_width > 0 && out.natural_height > 0;
    if (!valid) {
      // No image owns the buffer yet, so it has to be given back here.
      if (out.free_pixels != nullptr) out.free_pixels(out.pixels);
      return nullptr;
    }
    m_qt.Await();
    // The image owns the module's buffer from here and frees it when the last
    // copy goes.
    struct Owner {
      void (*free)(unsigned char*);
      unsigned char* pixels;
    };
    // QImage's cleanup takes a plain function and one pointer, so the lambda captures nothing and
    // both values travel in Owner.
    auto* owner = new Owner{out.free_pixels, out.pixels};
    const auto cleanup = [](void* info) {
      auto* o = static_cast<Owner*>(info);
      if (o->free != nullptr) o->free(o->pixels);
      delete o;
    };
    QImage image(out.pixels, out.width, out.height, out.stride,
                 out.has_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                 cleanup, owner);
    const QSize natural(out.natural_width, out.natural_height);
    return std::make_shared<QtPicture>(ScaledToFit(image, natural, m_box), natural);
  }

  void SetCancelled(bool on) override { m_module->set_cancelled(m_instance, on ? 1 : 0); }
  bool GaveUp() const override { return m_gaveUp; }

  void SetDecodeBox(int boxWidth, int boxHeight) override {
    m_box = DeviceBox(boxWidth, boxHeight, m_qt.DevicePixelRatio());
    m_module->set_decode_box(m_instance, m_box.width(), m_box.height());
  }
  void SetDecodeAhead(bool on) override { m_module->set_decode_ahead(m_instance, on ? 1 : 0); }

 private:
  bool Succeeded(int status) {
    if (status == GFLAX_CANCELLED) m_gaveUp = true;
    return status == 0;
  }

  const gflax_module* m_module;
  gflax_instance* m_instance;
  const QtStarted& m_qt;
  // The box of the next load, in device pixels.
  QSize m_box;
  bool m_gaveUp = false;
};

}  // namespace

ComponentLoader::ComponentLoader(std::string executableDir, const QtStarted& qt)
    : m_executableDir(std::move(executableDir)), m_qt(qt) {}

ComponentLoader::ComponentLoader(std::string executableDir)
    : ComponentLoader(std::move(executableDir), []() -> const QtStarted& {
        // One shared instance, made at first use and kept until the program ends, so the loader's
        // reference to it holds.
        static const QtStarted started(true);
        return started;
      }()) {}

namespace {

// The first module in the component directories that is the component; null when none is.
const gflax_module* OpenModule(const std::string& executableDir) {
  for (const std::string& dir : ModuleDirectories(executableDir)) {
    const std::string path = dir + kModuleFile;
    // Never closed: the module may run threads of its own until the end.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    using Entry = const gflax_module* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "gflax_module_entry"));
    const gflax_module* module = entry != nullptr ? entry() : nullptr;
    // The version is tested before the other fields, because their layout depends on it. With each
    // function pointer tested here, GflAxComponent can call them without looking.
    if (module != nullptr && module->abi_version == GFLAX_ABI_VERSION &&
        module->prog_id != nullptr && std::strcmp(module->prog_id, GFLAX_PROG_ID) == 0 &&
        module->create != nullptr && module->destroy != nullptr && module->load_bitmap != nullptr &&
        module->exif_get_by_id != nullptr && module->rotate != nullptr &&
        module->get_picture != nullptr && module->set_decode_box != nullptr &&
        module->set_pixel_layout != nullptr && module->set_cancelled != nullptr &&
        module->set_decode_ahead != nullptr) {
      return module;
    }
    dlclose(handle);
  }
  return nullptr;
}

}  // namespace

// The result is dropped, but an accepted library stays loaded, so the later dlopen in Module finds
// it in the process already.
void LoadComponentAhead(const std::string& executableDir) { OpenModule(executableDir); }

const gflax_module* ComponentLoader::Module() {
  if (m_tried) return m_module;
  // Set before the search, so a failure is remembered too and the directories are not gone through
  // again.
  m_tried = true;
  m_module = OpenModule(m_executableDir);
  return m_module;
}

std::unique_ptr<Component> ComponentLoader::Create(const std::string& progId) {
  if (progId != GFLAX_PROG_ID) return nullptr;
  const gflax_module* module = Module();
  if (module == nullptr) return nullptr;
  gflax_instance* instance = module->create();
  if (instance == nullptr) return nullptr;
  // Qt's own 32-bit pixels, straight from the decoder: the picture is drawn without a pass.
  if (module->set_pixel_layout(instance, GFLAX_LAYOUT_NATIVE) != 0) {
    // No GflAxComponent owns the instance yet, so leaving here must destroy it.
    module->destroy(instance);
    return nullptr;
  }
  return std::make_unique<GflAxComponent>(module, instance, m_qt);
}

}  // namespace lumora::platform::qt
