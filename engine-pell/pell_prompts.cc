// Loading and verifying prompt documents.
//
// A document is trusted only through its pin: the bytes are hashed before anything else
// looks at them, and only bytes whose digest equals the pin are parsed. Files are opened
// without blocking (a FIFO never stalls the engine), accepted only when they are regular
// files, and read in chunks into the digest; the bytes are kept only up to a cap far above
// any pinned document, so a huge file costs time but never memory.
#include "engine-pell/pell_prompts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "engine-core/digest.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/prompt_resources.h"
#include "platform/files.h"
#include "platform/sha.h"

namespace tavrel::engine {

namespace {

// Pinned documents are a few kilobytes; a file above this cannot match a pin.
constexpr size_t kKeptBytes = size_t{8} << 20;

// The pins: every document compiled from engine-pell/prompts, with its SHA-256.
// scripts/pell-prompt-pins prints these rows from the documents.
const std::vector<PellPromptPin> kPins = {
#include "engine-pell/prompt_pins.inc"
};

struct FileRead {
  std::string sha256;               // the digest of every byte
  std::optional<std::string> data;  // the bytes, unless over kKeptBytes
};

// A regular file, hashed in chunks; nothing when it is not a regular file or cannot be
// read.
std::optional<FileRead> readRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  platform::SHA256Hasher hasher;
  FileRead out;
  out.data.emplace();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer, static_cast<size_t>(n)));
    if (out.data) {
      if (out.data->size() + static_cast<size_t>(n) > kKeptBytes) {
        out.data.reset();
      } else {
        out.data->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  out.sha256 = platform::lowerHex(hasher.finalize());
  return out;
}

const PellPromptPin* pinNamed(std::string_view name) {
  for (const PellPromptPin& pin : kPins) {
    if (pin.name == name) return &pin;
  }
  return nullptr;
}

// Steps after the digest: parse, schema, name, questions or builder.
PellPrompt verified(std::string_view name, std::string actual, std::string_view data) {
  PyJSON document;
  try {
    document = PyJSON::parse(data);
  } catch (const PyJSONError& e) {
    throw PellPromptError::badFile(std::string(name), "not JSON: " + pellErrorText(e));
  }
  const PyJSONObject* o = document.objectValue();
  const PyJSON* schema = o ? o->find("schema") : nullptr;
  if (!schema || !schema->stringValue() || *schema->stringValue() != "tavrel.pell.prompt/1") {
    throw PellPromptError::badFile(std::string(name), "schema");
  }
  const PyJSON* purpose = o->find("purpose");
  const PyJSON* version = o->find("prompt_version");
  if (!purpose || !purpose->stringValue() || !version || !version->stringValue() ||
      *purpose->stringValue() + "@" + *version->stringValue() != name) {
    throw PellPromptError::badFile(std::string(name),
                                   "purpose@prompt_version is not the file's name");
  }
  const PyJSON* questions = o->find("questions");
  const PyJSON* builder = o->find("builder");
  const bool hasQuestions = questions && questions->objectValue();
  const bool hasBuilder = builder && builder->arrayValue();
  if (hasQuestions == hasBuilder) {
    throw PellPromptError::badFile(std::string(name), "needs exactly one of questions and builder");
  }
  PellPrompt p;
  p.name = std::string(name);
  p.purpose = *purpose->stringValue();
  p.promptVersion = *version->stringValue();
  p.sha256 = std::move(actual);
  p.document = std::move(document);
  return p;
}

}  // namespace

// ---- PellPrompt ----

std::optional<PyJSON> PellPrompt::questions() const { return document["questions"]; }

std::vector<std::pair<std::string, PyJSON>> PellPrompt::builder() const {
  std::vector<std::pair<std::string, PyJSON>> pairs;
  const auto b = document["builder"];
  if (!b || !b->arrayValue()) return pairs;
  for (const PyJSON& entry : *b->arrayValue()) {
    const PyJSON::Array* a = entry.arrayValue();
    if (!a || a->size() < 2 || !(*a)[0].stringValue()) continue;
    pairs.emplace_back(*(*a)[0].stringValue(), (*a)[1]);
  }
  return pairs;
}

PyJSONObject PellPrompt::constants() const {
  const auto c = document["constants"];
  return c && c->objectValue() ? *c->objectValue() : PyJSONObject();
}

PyJSONObject PellPrompt::variants() const {
  const auto v = document["variants"];
  return v && v->objectValue() ? *v->objectValue() : PyJSONObject();
}

std::optional<PyJSON> PellPrompt::constant(std::string_view key) const {
  return constants().get(key);
}

// ---- Loader ----

std::optional<std::string> PellPromptsLoader::lookUpAppDirectory() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::nullopt;
  const std::string bin = platform::parentDirectory(std::string(exe, static_cast<size_t>(n)));
  const std::string folder = platform::joinPath(
      platform::joinPath(platform::parentDirectory(bin), "share/tavrel"), "EnginePrompts");
  if (!platform::isDirectory(folder)) return std::nullopt;
  return folder;
}

const PellPromptsLoader& PellPromptsLoader::standard() {
  static const PellPromptsLoader loader(lookUpAppDirectory());
  return loader;
}

PellPrompt PellPromptsLoader::verify(std::string_view name, std::string_view pinned,
                                     std::string_view data) {
  std::string actual = Hashlib::sha256Hex(data);
  if (actual != pinned) {
    throw PellPromptError::checksumMismatch(std::string(name), std::string(pinned), actual);
  }
  return verified(name, std::move(actual), data);
}

PellPrompt PellPromptsLoader::load(std::string_view name) const {
  const PellPromptPin* pin = pinNamed(name);
  if (!pin) throw PellPromptError::unknown(std::string(name));
  if (appDirectory_) {
    const auto file = readRegularFile(platform::joinPath(*appDirectory_, pin->name + ".json"));
    if (!file) throw PellPromptError::missing(pin->name);
    if (file->sha256 != pin->sha256) {
      throw PellPromptError::checksumMismatch(pin->name, pin->sha256, file->sha256);
    }
    // A file above the kept size matched its pin: no pinned document is that large.
    if (!file->data) throw PellPromptError::missing(pin->name);
    return verified(pin->name, file->sha256, *file->data);
  }
  for (const PellPromptResource& resource : pellPromptResources()) {
    if (resource.name == pin->name) return verify(pin->name, pin->sha256, resource.bytes);
  }
  throw PellPromptError::missing(pin->name);
}

// ---- PellPrompts ----

const std::vector<PellPromptPin>& PellPrompts::pins() { return kPins; }

const std::vector<std::string>& PellPrompts::retired() {
  static const std::vector<std::string> names = {"host_type@host-v1"};
  return names;
}

PellPrompt PellPrompts::load(std::string_view name) {
  return PellPromptsLoader::standard().load(name);
}

PellPrompt PellPrompts::load(std::string_view purpose, std::string_view promptVersion) {
  return load(std::string(purpose) + "@" + std::string(promptVersion));
}

std::vector<PellPrompt> PellPrompts::all() {
  std::vector<PellPrompt> prompts;
  for (const PellPromptPin& pin : kPins) prompts.push_back(load(pin.name));
  return prompts;
}

std::string PellPrompts::questionsRef(std::string_view purpose, std::string_view promptVersion,
                                      const PyJSON& questions) {
  const std::vector<uint8_t> canonical = questions.jdumpUTF8();
  return std::string(purpose) + "@" + std::string(promptVersion) + "#" +
         Hashlib::hex(Hashlib::sha256(std::span<const uint8_t>(canonical)));
}

}  // namespace tavrel::engine
