// A TCP forwarder on the loopback interface that holds every piece of data for a set time before
// passing it on, in each direction: the network between the program and a back-office server on
// another machine, for the benchmark.
//
//   latency-forwarder <target port> <delay each way in microseconds>
//
// Listens on a free port of 127.0.0.1, prints that port on a line of its own, and forwards each
// connection to 127.0.0.1:<target port>. It ends when its standard input closes, so it never
// outlives the benchmark that started it, however that ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&&) = delete;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "latency-forwarder: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Small requests and answers are the whole point: none may wait for more to fill a segment.
void NoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

timespec Until(Clock::time_point due)
{
    const auto left = std::max(Clock::duration::zero(), due - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// One direction of one connection: what arrives from `from` goes to `to` once `delay` has passed
// since it was read, in the order it came.
void Pump(int from, int to, Clock::duration delay)
{
    struct Piece {
        Clock::time_point due;
        std::string data;
    };
    std::deque<Piece> waiting;
    bool ended = false;
    std::vector<char> buffer(65536);
    for (;;) {
        while (!waiting.empty() && waiting.front().due <= Clock::now()) {
            if (!WriteAll(to, waiting.front().data.data(), waiting.front().data.size())) {
                shutdown(from, SHUT_RD);
                return;
            }
            waiting.pop_front();
        }
        if (ended && waiting.empty()) {
            shutdown(to, SHUT_WR);
            return;
        }
        pollfd readable{from, POLLIN, 0};
        timespec timeout{};
        const timespec* wait = nullptr;
        if (!waiting.empty()) {
            timeout = Until(waiting.front().due);
            wait = &timeout;
        }
        if (ended) { // nothing more to read: only the rest to deliver
            nanosleep(&timeout, nullptr);
            continue;
        }
        const int ready = ppoll(&readable, 1, wait, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
            if (got > 0)
                waiting.push_back({Clock::now() + delay, std::string(buffer.data(), static_cast<std::size_t>(got))});
            else if (got == 0 || errno != EINTR)
                ended = true;
        }
    }
}

void Forward(Socket client, unsigned short targetPort, Clock::duration delay)
{
    Socket server(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in target = Loopback(targetPort);
    if (server.fd() < 0 || connect(server.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return; // the client sees its connection closed
    NoDelay(client.fd());
    NoDelay(server.fd());
    std::thread back(Pump, server.fd(), client.fd(), delay);
    Pump(client.fd(), server.fd(), delay);
    back.join();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: latency-forwarder <target port> <delay each way in microseconds>\n");
        return 2;
    }
    const auto targetPort = static_cast<unsigned short>(std::atoi(argv[1]));
    const auto delay = std::chrono::microseconds(std::atol(argv[2]));

    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(0);
    if (listener.fd() < 0 || bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd(), 16) != 0)
        Fail("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%u\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (;;) {
        pollfd watched[2] = {{listener.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            Fail("poll");
        if (watched[1].revents) {
            char ignored[256];
            if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0)
                std::_Exit(0); // the benchmark has ended: connections go with the process
        }
        if (watched[0].revents & POLLIN) {
            Socket client(accept(listener.fd(), nullptr, nullptr));
            if (client.fd() >= 0)
                std::thread(Forward, std::move(client), targetPort, delay).detach();
        }
    }
}
