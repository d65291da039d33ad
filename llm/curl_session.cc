#include "llm/curl_session.h"

#include <curl/curl.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

namespace tavrel::llm {

// One multi handle with its easy handle. The multi handle keeps the connection cache.
struct CurlSession::Lane {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::atomic<bool> cancelled{false};

  ~Lane() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// The state of one transfer, shared with libcurl's callbacks.
struct detail::CurlTransfer {
  const HTTPSession::HeadHandler* onHead = nullptr;    // bytes mode
  const HTTPSession::BytesHandler* onBytes = nullptr;  // bytes mode
  std::string* body = nullptr;                         // data mode

  HTTPResponse head;
  bool headComplete = false;
  bool readerStopped = false;
  std::exception_ptr handlerError;
};

namespace {

std::once_flag gCurlInit;

bool headerTextIsSafe(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

bool headerNameIsSafe(std::string_view s) {
  if (s.empty() || !headerTextIsSafe(s)) return false;
  for (char c : s)
    if (c == ':' || c == ' ' || c == '\t') return false;
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::CurlTransfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  try {
    if (line.substr(0, 5) == "HTTP/") {
      // A new response head (after "100 Continue", for one): start over.
      t->head.headers = HTTPHeaders();
      t->headComplete = false;
      size_t sp = line.find(' ');
      int64_t status = 0;
      if (sp != std::string_view::npos)
        for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
          status = status * 10 + (line[i] - '0');
      t->head.status = status;
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      if (t->head.status >= 200 && !t->headComplete) {
        t->headComplete = true;
        if (t->onHead && *t->onHead) (*t->onHead)(t->head);
      }
      return n;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      t->head.headers.add(line.substr(0, colon), trimBlanks(line.substr(colon + 1)));
    return n;
  } catch (...) {
    t->handlerError = std::current_exception();
    return 0;
  }
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::CurlTransfer*>(user);
  size_t n = size * count;
  try {
    if (t->body) {
      t->body->append(data, n);
      return n;
    }
    if (t->onBytes && *t->onBytes && !(*t->onBytes)(std::string_view(data, n))) {
      t->readerStopped = true;
      return 0;
    }
    return n;
  } catch (...) {
    t->handlerError = std::current_exception();
    return 0;
  }
}

// Frees a header list on every exit path.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw URLError(URLError::unknown);
    list = next;
  }
};

bool hasHeader(const HTTPRequest& r, std::string_view name) {
  return r.headers.value(name).has_value();
}

}  // namespace

std::shared_ptr<CurlSession> CurlSession::make() {
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::shared_ptr<CurlSession>(new CurlSession());
}

CurlSession::~CurlSession() {
  for (Lane* lane : idle_) delete lane;
}

int CurlSession::urlErrorCode(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
      return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return URLError::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return URLError::networkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return URLError::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return URLError::secureConnectionFailed;
    default:
      return URLError::unknown;
  }
}

CurlSession::Lane* CurlSession::acquire() {
  std::lock_guard lock(mu_);
  if (invalid_) throw URLError(URLError::cancelled);
  Lane* lane;
  if (!idle_.empty()) {
    lane = idle_.back();
    idle_.pop_back();
  } else {
    auto fresh = std::make_unique<Lane>();
    fresh->multi = curl_multi_init();
    fresh->easy = curl_easy_init();
    if (!fresh->multi || !fresh->easy) throw URLError(URLError::unknown);
    lane = fresh.release();
  }
  lane->cancelled = false;
  active_.insert(lane);
  return lane;
}

void CurlSession::release(Lane* lane) {
  std::lock_guard lock(mu_);
  active_.erase(lane);
  if (invalid_) {
    delete lane;
  } else {
    idle_.push_back(lane);
  }
}

void CurlSession::invalidateAndCancel() {
  std::vector<Lane*> idle;
  {
    std::lock_guard lock(mu_);
    invalid_ = true;
    for (Lane* lane : active_) {
      lane->cancelled = true;
      curl_multi_wakeup(lane->multi);
    }
    idle.swap(idle_);
  }
  for (Lane* lane : idle) delete lane;
}

HTTPResponse CurlSession::run(const HTTPRequest& request, detail::CurlTransfer& transfer,
                              std::stop_token stop) {
  // Refuse header text that could start a header line of its own.
  for (const auto& [name, value] : request.headers.fields())
    if (!headerNameIsSafe(name) || !headerTextIsSafe(value)) throw URLError(URLError::unknown);
  if (!headerTextIsSafe(request.url) || !headerTextIsSafe(request.method))
    throw URLError(URLError::unknown);

  HeaderList headers;
  for (const auto& [name, value] : request.headers.fields()) {
    // "Name:" would tell libcurl to drop the header; "Name;" sends it with an empty value.
    headers.append(value.empty() ? name + ";" : name + ": " + value);
  }
  headers.append("Expect:");
  if (request.body && !hasHeader(request, "Content-Type")) headers.append("Content-Type:");

  Lane* lane = acquire();
  struct Releaser {
    CurlSession* session;
    Lane* lane;
    ~Releaser() { session->release(lane); }
  } releaser{this, lane};

  CURL* e = lane->easy;
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  if (request.timeout > 0) {
    double ms = std::ceil(request.timeout * 1000);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     ms >= static_cast<double>(LONG_MAX) ? LONG_MAX : static_cast<long>(ms));
  }
  const std::string& method = request.method;
  if (request.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
    if (method != "POST" && !method.empty())
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLM* m = lane->multi;
  if (curl_multi_add_handle(m, e) != CURLM_OK) throw URLError(URLError::unknown);
  CURLcode result = CURLE_OK;
  bool aborted = false;
  {
    std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
    auto stopped = [&] { return stop.stop_requested() || lane->cancelled.load(); };
    for (;;) {
      if (stopped()) {
        aborted = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued))
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        break;
      }
      if (curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
  }
  curl_multi_remove_handle(m, e);
  char* effective = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    transfer.head.url = effective;
  else
    transfer.head.url = request.url;

  if (transfer.handlerError) std::rethrow_exception(transfer.handlerError);
  if (aborted) throw URLError(URLError::cancelled);
  if (transfer.readerStopped && result == CURLE_WRITE_ERROR) return transfer.head;
  if (result != CURLE_OK) throw URLError(urlErrorCode(result));
  if (!transfer.headComplete) {
    // A reply without any body byte still has its head; a reply with none is no response.
    if (transfer.head.status < 200) throw URLError(URLError::unknown);
    transfer.headComplete = true;
    if (transfer.onHead && *transfer.onHead) (*transfer.onHead)(transfer.head);
  }
  return transfer.head;
}

std::pair<std::string, HTTPResponse> CurlSession::data(const HTTPRequest& request,
                                                       std::stop_token stop) {
  std::string body;
  detail::CurlTransfer transfer;
  transfer.body = &body;
  HTTPResponse head = run(request, transfer, stop);
  return {std::move(body), std::move(head)};
}

HTTPResponse CurlSession::bytes(const HTTPRequest& request, const HeadHandler& onHead,
                                const BytesHandler& onBytes, std::stop_token stop) {
  detail::CurlTransfer transfer;
  transfer.onHead = &onHead;
  transfer.onBytes = &onBytes;
  return run(request, transfer, stop);
}

std::shared_ptr<HTTPSession> HTTPSession::shared() {
  static const std::shared_ptr<HTTPSession> session = CurlSession::make();
  return session;
}

}  // namespace tavrel::llm
