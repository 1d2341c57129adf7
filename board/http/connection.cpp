/*
 * Serves HTTP/1.1 with Asio and Beast: the io_context's threads read and write the sockets, while
 * a pool of workers decodes bodies, runs the handler and compresses. Accept admits a socket and
 * starts a session, which reads a request, hands it to a worker, writes the answer on its own
 * strand and then reads again or closes. Sessions share the server's limits, connection counts,
 * body budget and count of waiting requests. Bind comes before Run, which blocks until Stop has
 * let the work run out. Pending callbacks hold shared pointers that keep session and server alive.
 */
#include "board/http/connection.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "board/http/decode.h"

namespace board::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Rounds up, so a limit of 1500 ms reads "2 s" and one under a second never reads "0 s".
std::string Seconds(std::chrono::milliseconds time) { return std::to_string((time.count() + 999) / 1000) + " s"; }

}  // namespace

class Session;

// What all sessions share. `mutex_` guards `open_`, `perAddress_` and `sessions_`; the atomics are
// used without it. Must be owned by a shared_ptr, since its callbacks take shared_from_this().
class Server::Impl : public std::enable_shared_from_this<Server::Impl> {
 public:
  Impl(Limits limits, Handler handler, ErrorPage errors, Logger logger, RefusalCounter refused)
      : limits_(std::move(limits)),
        handler_(std::move(handler)),
        errors_(std::move(errors)),
        logger_(std::move(logger)),
        refused_(std::move(refused)),
        acceptor_(ioc_),
        workers_(static_cast<size_t>(std::max(1, limits_.handlerThreads))) {}

  // Gives the port listened on, or -1. `host` must be a numeric address, as names are not
  // resolved. With port 0 the system picks one, which is why the answer is read back from the
  // socket.
  int Bind(const std::string& host, int port) {
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return -1;
    const tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return -1;
    // Lets a restarted server bind while connections of the last run still linger. Its error is
    // not looked at: bind overwrites `ec`.
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor_.bind(endpoint, ec);
    if (ec) return -1;
    acceptor_.listen(limits_.backlog, ec);
    if (ec) return -1;
    return acceptor_.local_endpoint().port();
  }

  void Run() {
    // Queued before the loops start, since an io_context without work returns from run() at once.
    Accept();
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is one of them: `ioThreads` of 4 starts three more.
    for (int i = 1; i < limits_.ioThreads; ++i) threads.emplace_back([this] { ioc_.run(); });
    ioc_.run();
    for (std::thread& thread : threads) thread.join();
    workers_.join();
  }

  void Stop();

  // Takes a place for a new connection from `address`, or says why not.
  const char* Admit(const std::string& address, bool trusted) {
    // Null means a place was taken, to be given back by exactly one Leave. A trusted peer is
    // spared the limit for one address but not the total, and is counted in both.
    std::lock_guard lock(mutex_);
    if (open_ >= limits_.connections) return "connections";
    int& mine = perAddress_[address];
    if (!trusted && mine >= limits_.connectionsPerAddress) {
      // Looking up a new address made a count of 0. It is taken out again, so that the map holds
      // only addresses with open connections.
      if (mine == 0) perAddress_.erase(address);
      return "address";
    }
    ++mine;
    ++open_;
    return nullptr;
  }
  void Leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (auto found = perAddress_.find(address); found != perAddress_.end() && --found->second <= 0)
      perAddress_.erase(found);
  }
  int Open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

  // Weak, so that the list does not keep a session alive. The raw pointer is the key because the
  // destructor can still give it, when no shared pointer is left.
  void Register(Session* session, std::weak_ptr<Session> weak) {
    std::lock_guard lock(mutex_);
    sessions_.emplace(session, std::move(weak));
  }
  void Unregister(Session* session) {
    std::lock_guard lock(mutex_);
    sessions_.erase(session);
  }

  const Limits& limits() const { return limits_; }
  bool stopping() const { return stopping_; }
  asio::thread_pool& workers() { return workers_; }
  std::atomic<size_t>& waiting() { return waiting_; }
  // Room for `bytes` of body within the budget, or false.
  bool Reserve(size_t bytes) {
    // A failed exchange loads the present value into `now`, and the bound is checked afresh. With
    // a budget of 100 and 80 held, 30 more would make 110 and is refused, leaving the 80 as it
    // was.
    size_t now = bodyBytes_.load();
    do {
      if (now + bytes > limits_.bodyBudget) return false;
    } while (!bodyBytes_.compare_exchange_weak(now, now + bytes));
    return true;
  }
  void Release(size_t bytes) { bodyBytes_ -= bytes; }
  const Handler& handler() const { return handler_; }
  // The status is set again after the page is made, so the page cannot change it. Each 503 leaves
  // with a Retry-After, its own or 5 seconds.
  Response Error(int status, const std::string& reason, const Request& request) {
    Response response = errors_ ? errors_(status, reason, request) : Response{status, "text/plain", reason + "\n", {}};
    response.status = status;
    if (status == 503 && response.Header("Retry-After").empty()) response.Set("Retry-After", "5");
    return response;
  }
  void Log(const Request& request, const Response& response) {
    if (logger_) logger_(request, response);
  }

 private:
  void Accept();
  void Refuse(tcp::socket& socket, const char* why);

  Limits limits_;
  Handler handler_;
  ErrorPage errors_;
  Logger logger_;
  RefusalCounter refused_;
  // Declared before the acceptor and the retry timer, which are built on it and so must be
  // destroyed first.
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  asio::thread_pool workers_;
  // Requests handed to the workers and not yet begun; those being handled are no longer counted.
  std::atomic<size_t> waiting_{0};
  // Bytes promised to bodies by Reserve, not bytes received so far.
  std::atomic<size_t> bodyBytes_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  int open_ = 0;
  std::unordered_map<std::string, int> perAddress_;
  std::map<Session*, std::weak_ptr<Session>> sessions_;
  std::optional<asio::steady_timer> retry_;
};

// One connection. Its socket's callbacks run on the strand given to it in Accept, so its fields
// need no lock. It lives as long as some callback holds it, and ends when none is pending.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server::Impl> server, tcp::socket socket, std::string peer)
      : server_(std::move(server)),
        stream_(std::move(socket)),
        deadline_(stream_.get_executor()),
        peer_(std::move(peer)) {}
  // The one place that gives back the connection's place, whichever way it ended. A body still
  // reserved is released here too.
  ~Session() {
    server_->Release(reserved_);
    server_->Unregister(this);
    server_->Leave(peer_);
  }

  void Start() {
    // weak_from_this() is empty until a shared_ptr owns the object, so this cannot be done in the
    // constructor.
    server_->Register(this, weak_from_this());
    WaitForRequest();
  }

  // On Stop: a connection with no request being answered closes now.
  void CloseIfIdle() {
    // Stop runs outside this strand; posting there lets `answering_` be read without a race. A
    // session that is answering is left alone, and Write closes it after the answer.
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->answering_) self->stream_.socket().close();
    });
  }

 private:
  const Limits& limits() const { return server_->limits(); }

  // The idle time runs until a request's first byte; the request's own
  // time from there to its last.
  void WaitForRequest() {
    // A client may send its next request before the last answer. Those bytes are already in the
    // buffer, and waiting for the socket could wait for nothing.
    if (buffer_.size() > 0) return ReadHeader();
    // A new connection gets the request time for its first byte; only one that has been served may
    // idle for longer or shorter.
    Arm(served_ == 0 ? limits().requestTime : limits().idleTime);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close();  // idle, or gone: nothing to answer
      self->buffer_.commit(n);
      self->ReadHeader();
    });
  }

  // Reads end at the deadline with the socket left open (tcp_stream's own
  // expiry would close it), so that a slow request still hears its 408.
  void Arm(std::chrono::milliseconds time) {
    timedOut_ = false;
    // Setting a new time cancels the wait before it, whose callback gets an error and returns
    // without touching the flag.
    deadline_.expires_after(time);
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // Set before the cancel: the read then ends as aborted, and only this flag tells ReadFailed
      // that it was the deadline.
      self->timedOut_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
  }

  void ReadHeader() {
    // Armed once for header and body together; ReadBody does not arm it again, so a body trickling
    // in gains no time.
    Arm(limits().requestTime);
    // A Beast parser reads one message, so each request gets a new one.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(limits().headerBytes));
    parser_->body_limit(limits().bodyBytes);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return ReadFailed(ec);
    const auto& header = parser_->get();
    // The parser bounds the header's bytes; this bounds its lines, as many short ones fit into the
    // same bytes.
    size_t lines = 0;
    for (auto it = header.begin(); it != header.end(); ++it) ++lines;
    if (lines > limits().headerLines)
      return Refuse(431, "over " + std::to_string(limits().headerLines) + " header lines");
    const auto encoding = header[bhttp::field::content_encoding];
    // Looked at before the body is read, so that a coding nobody can decode costs no transfer.
    if (!KnownEncoding({encoding.data(), encoding.size()}))
      return Refuse(415, "the body's Content-Encoding is not supported (gzip, deflate or br)");
    const auto expect = header[bhttp::field::expect];
    if (!expect.empty()) {
      if (!beast::iequals(expect, "100-continue")) return Refuse(417, "only Expect: 100-continue is known");
      if (!parser_->is_done()) {
        // The length was checked with the header: a body over the bound
        // had its 413 already, without this.
        if (!Reserve()) return Refuse(503, "the server is busy; try again later");
        // Shared with the callback, since async_write does not copy the text and it must last
        // until the write ends.
        auto proceed = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
        asio::async_write(stream_, asio::buffer(*proceed),
                          [self = shared_from_this(), proceed](beast::error_code error, size_t) {
                            if (error) return self->Close();
                            self->ReadBody();
                          });
        return;
      }
    }
    if (parser_->is_done()) return Dispatch();
    if (!Reserve()) return Refuse(503, "the server is busy; try again later");
    ReadBody();
  }

  // Sets budget aside before the body is read. Without a Content-Length, as in a chunked body, the
  // whole bound is taken, because the size can't be known yet. Write gives it back, or the
  // destructor if no answer is written.
  bool Reserve() {
    Unreserve();
    const auto length = parser_->content_length();
    const size_t bytes = length ? static_cast<size_t>(*length) : limits().bodyBytes;
    if (!server_->Reserve(bytes)) return false;
    reserved_ = bytes;
    return true;
  }
  void Unreserve() {
    server_->Release(reserved_);
    reserved_ = 0;
  }

  void ReadBody() {
    // The deadline may have passed just as the header came in.
    if (timedOut_) return ReadFailed(asio::error::timed_out);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->ReadFailed(ec);
      self->Dispatch();
    });
  }

  // The deadline must be asked about first: it shows up as operation_aborted, which further down
  // closes without a word, and the client would never get its 408.
  void ReadFailed(beast::error_code ec) {
    if (timedOut_)
      return Refuse(408, "the request took over " + Seconds(limits().requestTime) + " from its first byte to its last");
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted)
      return Close();
    if (ec == bhttp::error::header_limit)
      return Refuse(431,
                    "the request line and headers are over " + std::to_string(limits().headerBytes >> 10) + " KiB");
    if (ec == bhttp::error::body_limit)
      return Refuse(413, "the body is over " + std::to_string(limits().bodyBytes >> 20) + " MiB");
    Refuse(400, "bad request: " + ec.message());
  }

  Request MakeRequest() {
    Request request;
    request.peer = peer_;
    // Without a parser only the peer is known; Refuse then uses it as the client.
    if (!parser_) return request;
    const auto& message = parser_->get();
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    const size_t question = request.target.find('?');
    // "/a?b=1" gives the path "/a" and the query "b=1". Without a question mark npos takes the
    // whole target and the query stays empty.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    // Names are lowered here, and handlers look them up in lower case. Repeated headers stay
    // apart, in the order sent.
    for (const auto& field : message)
      request.headers.emplace_back(Lower({field.name_string().data(), field.name_string().size()}),
                                   std::string(field.value()));
    request.client = ClientAddress(limits().trustedProxies, peer_, request.Header("x-forwarded-for"));
    return request;
  }

  // A request the connection layer answers itself; the connection closes
  // after it, whatever else the client sent.
  void Refuse(int status, const std::string& reason) {
    Request request = MakeRequest();
    if (request.client.empty()) request.client = peer_;
    keepAlive_ = false;
    Write(request, server_->Error(status, reason, request));
  }

  void Dispatch() {
    auto request = std::make_shared<Request>(MakeRequest());
    keepAlive_ = parser_->get().keep_alive();
    head_ = parser_->get().method() == bhttp::verb::head;
    // Moved out before the parser goes. Bytes of a following request stay in `buffer_`, not in the
    // parser.
    std::string sent = std::move(parser_->get().body());
    parser_.reset();
    // fetch_add gives the count before this request: with a queue of 64, the 65th reads 64, takes
    // itself off again and gets 503.
    if (server_->waiting().fetch_add(1) >= limits().handlerQueue) {
      server_->waiting().fetch_sub(1);
      return Write(*request, server_->Error(503, "the server is busy; try again later", *request));
    }
    answering_ = true;
    // While a worker has the request, the socket has nothing pending. The guard keeps the loops
    // running until the answer is posted back.
    auto work = asio::make_work_guard(stream_.get_executor());
    asio::post(server_->workers(), [self = shared_from_this(), request, sent = std::move(sent), work]() mutable {
      self->server_->waiting().fetch_sub(1);
      Response response;
      const std::string_view encoding = request->Header("content-encoding");
      // Bounds the size after decoding, as a small compressed body can grow far beyond what was
      // read.
      switch (Decode(encoding, sent, self->limits().decodedBytes, request->body)) {
        case Decoded::kOk:
          sent.clear();
          try {
            self->server_->handler()(*request, response);
          } catch (const std::exception& error) {
            // Replaces the whole response, so nothing half written by the handler goes out. The
            // 503 tells a sender to try again.
            response = self->server_->Error(503, std::string("the server failed: ") + error.what(), *request);
          }
          // Text goes compressed to a client that takes it, here on the
          // handler's thread rather than the sockets'.
          if (response.compress && response.Header("Content-Encoding").empty() &&
              AcceptsGzip(request->Header("accept-encoding")) &&
              Compressible(response.contentType, response.body.size())) {
            // The length is worked out later, in Write, so it is that of the compressed body.
            response.body = GzipCompressed(response.body);
            response.Set("Content-Encoding", "gzip");
            if (response.Header("Vary").empty()) response.Set("Vary", "Accept-Encoding");
          }
          break;
        case Decoded::kTooLarge:
          response = self->server_->Error(413,
                                          "the body is over " + std::to_string(self->limits().decodedBytes >> 20) +
                                              " MiB once decoded",
                                          *request);
          break;
        case Decoded::kDamaged:
          response = self->server_->Error(400, "the body could not be read (cut short, or its compression damaged)",
                                          *request);
          break;
        case Decoded::kUnsupported:
          response = self->server_->Error(415, "the body's Content-Encoding is not supported (gzip, deflate or br)",
                                          *request);
          break;
      }
      // Back to the strand: the stream and the session's fields belong to it, not to the worker.
      asio::post(self->stream_.get_executor(), [self, request, response = std::move(response)]() mutable {
        self->Write(*request, std::move(response));
      });
    });
  }

  void Write(const Request& request, Response response) {
    Unreserve();  // the body, read and handled, is gone by now
    // Also set for answers that no worker made, so that Stop doesn't cut a refusal short.
    answering_ = true;
    ++served_;
    // With a bound of 100, the 100th answer says that the connection closes. Once Stop has been
    // called, so does the next one.
    if (served_ >= limits().requestsPerConnection || server_->stopping()) keepAlive_ = false;
    // Before the body is moved into the message, while the logger can still see its size.
    server_->Log(request, response);
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
    message->version(11);
    message->result(static_cast<unsigned>(response.status));
    message->set(bhttp::field::content_type, response.contentType);
    // insert keeps several headers of one name, where set would replace the first.
    for (const auto& [name, value] : response.headers) message->insert(name, value);
    message->body() = std::move(response.body);
    message->keep_alive(keepAlive_);
    // Works out Content-Length from the body, so it has to come after the body is in place and
    // before HEAD empties it.
    message->prepare_payload();
    // A 304 has no body, and a length of 0 would misstate the one it stands for.
    if (response.status == 304) message->erase(bhttp::field::content_length);
    if (head_) message->body().clear();  // the length stays, as for GET
    head_ = false;
    // The read deadline would otherwise cancel this write. The stream's own expiry takes over and
    // closes the socket, as there is no answer left to save.
    deadline_.cancel();
    stream_.expires_after(limits().writeTime);
    bhttp::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, size_t) {
      self->answering_ = false;
      self->stream_.expires_never();
      if (ec) return self->Close();
      if (!self->keepAlive_) return self->Linger();
      self->WaitForRequest();
    });
  }

  // Closing with unread bytes would reset the connection and may destroy
  // the answer before the client reads it: read what follows for a moment.
  void Linger() {
    beast::error_code ignored;
    // Tells the client that the answer is complete, while its own bytes can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Armed once for all the draining, not for each read. Together with the 1 MiB bound in Drain
    // it keeps a client that goes on sending from holding the connection.
    Arm(std::chrono::seconds(2));
    Drain();
  }
  void Drain() {
    if (drained_ > (size_t{1} << 20)) return Close();
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close();
      self->drained_ += n;
      self->Drain();
    });
  }

  void Close() {
    // Lets go of the timer's hold on the session, which would otherwise last until the deadline.
    deadline_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  std::shared_ptr<Server::Impl> server_;
  beast::tcp_stream stream_;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  std::string peer_;
  beast::flat_buffer buffer_{64 << 10};  // past the header bound: a read never needs more
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  int served_ = 0;
  bool keepAlive_ = true;
  bool head_ = false;
  bool answering_ = false;
  size_t drained_ = 0;
  size_t reserved_ = 0;  // of the server's body budget
};

void Server::Impl::Accept() {
  // Each socket gets a strand of its own, so sessions run side by side while the callbacks of one
  // never overlap.
  acceptor_.async_accept(asio::make_strand(ioc_),
                         [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                           // Returning without another Accept ends the chain, which lets the loops
                           // run out after Stop.
                           if (self->stopping_ || ec == asio::error::operation_aborted) return;
                           if (ec) {
                             // Out of descriptors, most likely: try again shortly rather than spin.
                             self->retry_.emplace(self->ioc_, std::chrono::milliseconds(50));
                             self->retry_->async_wait([self](beast::error_code) { self->Accept(); });
                             return;
                           }
                           beast::error_code error;
                           const tcp::endpoint remote = socket.remote_endpoint(error);
                           if (!error) {
                             asio::ip::address address = remote.address();
                             // An IPv4 client on an IPv6 socket arrives in mapped form. Turned
                             // back to plain IPv4, it shares one count and matches the trusted
                             // list.
                             if (address.is_v6() && address.to_v6().is_v4_mapped())
                               address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
                             const std::string peer = address.to_string();
                             const bool trusted = Trusted(self->limits_.trustedProxies, peer);
                             if (const char* why = self->Admit(peer, trusted)) {
                               self->Refuse(socket, why);
                             } else {
                               socket.set_option(tcp::no_delay(true), error);
                               // From here the session's destructor gives the place back; a
                               // refused socket never took one.
                               std::make_shared<Session>(self, std::move(socket), peer)->Start();
                             }
                           }
                           // Asked again only now, so one accept is pending at a time. A client
                           // that left before its address was read is simply dropped.
                           self->Accept();
                         });
}

// An answer small enough for any socket's buffer, sent without waiting, and
// the connection closed: the excess holds nothing.
void Server::Impl::Refuse(tcp::socket& socket, const char* why) {
  const bool address = std::string_view(why) == "address";
  const Response response = Error(address ? 429 : 503,
                                  address ? "too many connections from this address" : "too many connections", {});
  std::string text = "HTTP/1.1 " + std::to_string(response.status) +
                     (address ? " Too Many Requests" : " Service Unavailable") +
                     "\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += "\r\n" + response.body;
  // MSG_DONTWAIT keeps a full socket from holding up the accept loop, and MSG_NOSIGNAL keeps a
  // closed one from raising SIGPIPE. Whether it arrived is not checked.
  [[maybe_unused]] const ssize_t sent = ::send(socket.native_handle(), text.data(), text.size(),
                                               MSG_DONTWAIT | MSG_NOSIGNAL);
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
  if (refused_) refused_(why);
}

void Server::Impl::Stop() {
  // Once: a stop posted after the loop has ended would never run, and its
  // hold on the server would keep the server alive for good.
  if (stopping_.exchange(true)) return;
  asio::post(ioc_, [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
    if (self->retry_) self->retry_->cancel();
    // Strong pointers are gathered under the lock and used after it. Were the last one dropped
    // inside, the session's destructor would call Unregister and wait for the mutex this thread
    // holds.
    std::vector<std::shared_ptr<Session>> open;
    {
      std::lock_guard lock(self->mutex_);
      for (auto& [raw, weak] : self->sessions_)
        if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    for (auto& session : open) session->CloseIfIdle();
  });
}

// The state sits behind a shared_ptr because callbacks still pending hold it too.
Server::Server(Limits limits, Handler handler, ErrorPage errors, Logger logger, RefusalCounter refused)
    : impl_(std::make_shared<Impl>(std::move(limits), std::move(handler), std::move(errors), std::move(logger),
                                   std::move(refused))) {}
Server::~Server() = default;
int Server::Bind(const std::string& host, int port) { return impl_->Bind(host, port); }
void Server::Run() { impl_->Run(); }
void Server::Stop() { impl_->Stop(); }
int Server::Open() const { return impl_->Open(); }

}  // namespace board::http
