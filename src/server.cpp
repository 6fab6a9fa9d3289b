#include "server.h"

#include <cstring>

namespace {

// Browsers open connections speculatively and may leave them silent for minutes, so the loop
// waits on every connection at once and answers whichever has sent its request.
constexpr int SILENT_MS = 10'000;      // a connection that sends nothing for this long is closed
constexpr int STALLED_SEND_MS = 30'000;  // a client that reads nothing for this long is dropped
constexpr int LINGER_MS = 1'000;        // how long an answered connection may keep sending
constexpr std::size_t MAX_PENDING = 16;  // beyond this the oldest waiting connection is closed
constexpr std::size_t MAX_LINGERING = 16;

struct Conn {
    sock_t fd;
    long long since;
};

// Connections in the order they came, at most N; a newcomer beyond that closes the oldest.
template <std::size_t N>
struct Set {
    Conn conns[N];
    std::size_t count;

    void add(sock_t fd, long long now) {
        if (count == N) {
            net_close(conns[0].fd);
            remove(0);
        }
        conns[count++] = {fd, now};
    }
    void remove(std::size_t i) {
        std::memmove(conns + i, conns + i + 1, (count - i - 1) * sizeof(Conn));
        --count;
    }
    // Closes the connections older than age; the oldest come first.
    void expire(long long now, int age) {
        while (count > 0 && now - conns[0].since >= age) {
            net_close(conns[0].fd);
            remove(0);
        }
    }
    // How long until the oldest is due: -1 for none, 0 when it is already due.
    int wait_ms(long long now, int age) const {
        if (count == 0) return -1;
        const long long left = conns[0].since + age - now;
        return left > 0 ? static_cast<int>(left) : 0;
    }
};

int min_wait(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

using Pending = Set<MAX_PENDING>;
using Lingering = Set<MAX_LINGERING>;

char request[REQUEST_SIZE];

// Answers what `request` holds, stops sending and lets the connection linger.
void answer_and_linger(sock_t conn, Lingering& lingering) {
    Answer answer;
    answer_request(request, disk_folders(), &answer);
    reply(conn, answer);
    free_answer(&answer);
    net_shutdown_send(conn);
    lingering.add(conn, now_ms());
}

// Accepts the connections waiting in the backlog. A request that came with its connection is
// answered at once, without a poll; the others wait in pending. A batch takes at most as many as
// the lingering set has room for (and at least one), so answering does not push others out early.
void accept_waiting(sock_t listener, Pending& pending, Lingering& lingering) {
    const std::size_t room = MAX_LINGERING - lingering.count;
    for (std::size_t i = 0; i < (room > 0 ? room : 1); ++i) {
        const sock_t conn = net_accept_waiting(listener);
        if (conn < 0) return;
        std::memset(request, 0, sizeof request);
        // One receive: whatever arrived is the request, unless nothing has yet.
        if (net_recv_arrived(conn, request, sizeof request - 1) == NET_NOTHING_YET) {
            pending.add(conn, now_ms());
        } else {
            answer_and_linger(conn, lingering);
        }
    }
}

// The send loop; `more` tells the system that further bytes follow at once.
void send_loop(sock_t conn, const void* data, std::size_t len, bool more) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const std::size_t chunk = len > 0x7FFFFFFF ? 0x7FFFFFFF : len;
        const long sent = more ? net_send_more(conn, p, chunk) : net_send(conn, p, chunk);
        if (sent <= 0) return;
        p += sent;
        len -= static_cast<std::size_t>(sent);
    }
}

}  // namespace

void send_all(sock_t conn, const void* data, std::size_t len) { send_loop(conn, data, len, false); }

void reply(sock_t conn, const Answer& answer) {
    if (answer.kind == Kind::nothing) return;
    // With a body to follow, the header waits for it and both leave in one packet.
    send_loop(conn, answer.head, answer.head_len, answer.body_len > 0);
    send_all(conn, answer.body, answer.body_len);  // tried even when the header's send failed
}

void serve(sock_t listener) {
    Pending pending{};      // accepted, request not yet arrived
    Lingering lingering{};  // answered; what they still send is read and dropped so that closing does not reset them
    PollItem items[1 + MAX_PENDING + MAX_LINGERING];
    char scratch[4096];
    net_prepare_listener(listener, STALLED_SEND_MS);
    for (;;) {
        const long long now = now_ms();
        const int timeout = min_wait(pending.wait_ms(now, SILENT_MS), lingering.wait_ms(now, LINGER_MS));
        std::size_t n = 0;
        items[n++] = {listener, false};
        for (std::size_t i = 0; i < pending.count; ++i) items[n++] = {pending.conns[i].fd, false};
        for (std::size_t i = 0; i < lingering.count; ++i) items[n++] = {lingering.conns[i].fd, false};
        net_poll(items, n, timeout < 0 ? -1 : timeout);

        // Lingering first: it frees descriptors and never blocks.
        for (std::size_t i = lingering.count; i-- > 0;) {
            if (!items[1 + pending.count + i].ready) continue;
            if (net_recv(lingering.conns[i].fd, scratch, sizeof scratch) <= 0) {
                net_close(lingering.conns[i].fd);
                lingering.remove(i);
            }
        }
        // Then the requests that have arrived, oldest first, one at a time.
        for (std::size_t i = 0, k = 0; i < pending.count; ++k) {
            if (!items[1 + k].ready) {
                ++i;
                continue;
            }
            const sock_t conn = pending.conns[i].fd;
            pending.remove(i);
            std::memset(request, 0, sizeof request);
            net_recv(conn, request, sizeof request - 1);  // one receive; whatever arrived is the request
            answer_and_linger(conn, lingering);
        }
        if (items[0].ready) accept_waiting(listener, pending, lingering);
        const long long later = now_ms();
        pending.expire(later, SILENT_MS);
        lingering.expire(later, LINGER_MS);
    }
}
