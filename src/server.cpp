#include "server.h"

#include <utility>

namespace {

// Every limit is a deadline kept per connection and checked in one place (expire).
constexpr int SILENT_MS = 10'000;     // a connection that sends no request for this long is closed
constexpr int STALLED_MS = 30'000;    // an answer that makes no progress for this long is dropped
constexpr int LINGER_MS = 1'000;      // how long an answered connection may keep sending
constexpr int ACCEPT_PAUSE_MS = 100;  // after a failed accept (out of descriptors): no busy loop
constexpr std::size_t MAX_CONNECTIONS = 256;
// Bytes one answer may send in one turn of the loop, so that a fast reader of a big file does not
// hold the others back.
constexpr std::uint64_t TURN_BYTES = 4u << 20;
static_assert(1 + MAX_CONNECTIONS <= NET_POLL_MAX);

enum class Phase : unsigned char {
    receiving,  // accepted; its request has not arrived
    sending,    // answering, as far as the socket takes it
    lingering,  // answered and shut for sending; what it still sends is read and dropped, so that
                // the close does not reset the connection before the answer has arrived
};

struct Conn {
    sock_t fd;
    Phase phase;
    bool whole;       // the request came whole in its receive: close without lingering
    long long since;  // receiving: accepted; sending: last progress; lingering: answered
    std::size_t head_sent;
    std::uint64_t body_sent;
    Answer answer;
};

Conn conns[MAX_CONNECTIONS];
std::size_t count;
char request[REQUEST_SIZE];  // one for all: a request is answered in the turn that receives it
char dropped[4096];          // what lingering connections still send

enum class Step { wait, done, drop };

// Sends what the socket takes of the answer. wait: the socket is full (or the turn is over); done:
// the whole answer is out; drop: the peer is gone, or the file shrank and the answer cannot be
// finished truthfully.
Step reply(Conn& c, long long now) {
    const Answer& a = c.answer;
    const bool from_file = a.file != NO_FILE;
    std::uint64_t turn = 0;
    for (;;) {
        const std::size_t head_left = a.head_len - c.head_sent;
        const std::uint64_t body_left = a.body_len - c.body_sent;
        if (head_left == 0 && body_left == 0) return Step::done;
        if (turn >= TURN_BYTES) return Step::wait;
        std::size_t asked;
        long n;
        if (head_left > 0 || !from_file) {
            // Header and embedded body in one call; a file's header waits for the file's first bytes.
            const std::size_t body_part = from_file ? 0 : static_cast<std::size_t>(body_left);
            asked = head_left + body_part;
            n = net_send(c.fd, a.head + c.head_sent, head_left, a.body + c.body_sent, body_part,
                         from_file && body_left > 0);
            if (n > 0) {
                const std::size_t head_part =
                    static_cast<std::size_t>(n) < head_left ? static_cast<std::size_t>(n) : head_left;
                c.head_sent += head_part;
                c.body_sent += static_cast<std::size_t>(n) - head_part;
            }
        } else {
            asked = body_left < TURN_BYTES ? static_cast<std::size_t>(body_left) : static_cast<std::size_t>(TURN_BYTES);
            n = net_send_file(c.fd, a.file, a.file_offset + c.body_sent, asked);
            if (n == 0) return Step::drop;  // the file ended early
            if (n > 0) c.body_sent += static_cast<std::uint64_t>(n);
        }
        if (n == NET_WOULD_BLOCK) return Step::wait;
        if (n <= 0) return Step::drop;
        c.since = now;
        turn += static_cast<std::uint64_t>(n);
        // A send that took less than it was given found the socket full: wait to be told, rather
        // than spend a call to learn it.
        if (static_cast<std::size_t>(n) < asked) return Step::wait;
    }
}

void close_conn(Conn& c) {
    free_answer(&c.answer);
    net_close(c.fd);
    c.fd = NO_SOCKET;
}

// Sends on, and moves the connection on when its answer is out. False when it is closed.
bool send_on(Conn& c, long long now) {
    switch (reply(c, now)) {
        case Step::wait: return true;
        case Step::drop: close_conn(c); return false;
        case Step::done: break;
    }
    if (c.whole) {
        close_conn(c);
        return false;
    }
    free_answer(&c.answer);
    net_shutdown_send(c.fd);
    c.phase = Phase::lingering;
    c.since = now;
    return true;
}

// Answers what the one receive of len bytes (or none, len <= 0) put into `request`.
bool answer_received(Conn& c, long len, long long now) {
    c.whole = len > 0 && request_is_whole(request, static_cast<std::size_t>(len));
    answer_request(request, disk_folders(), &c.answer);
    c.phase = Phase::sending;
    c.since = now;
    c.head_sent = 0;
    c.body_sent = 0;
    return send_on(c, now);
}

void remove_at(std::size_t i) {
    if (i != count - 1) conns[i] = std::move(conns[count - 1]);
    --count;
}

// One receive into `request`, ended by a NUL: whatever arrived is the request, even nothing from a
// client that left.
long receive(sock_t fd) {
    const long n = net_recv(fd, request, sizeof request - 1);
    request[n > 0 ? n : 0] = '\0';
    return n;
}

// Moves a connection on after the poll found it ready. False when it is closed.
bool advance(Conn& c, long long now) {
    switch (c.phase) {
        case Phase::receiving: {
            const long n = receive(c.fd);
            if (n == NET_WOULD_BLOCK) return true;
            return answer_received(c, n, now);
        }
        case Phase::sending: return send_on(c, now);
        case Phase::lingering: {
            const long n = net_recv(c.fd, dropped, sizeof dropped);
            if (n == NET_WOULD_BLOCK || n > 0) return true;
            close_conn(c);
            return false;
        }
    }
    return true;
}

int limit_ms(Phase p) {
    switch (p) {
        case Phase::receiving: return SILENT_MS;
        case Phase::sending: return STALLED_MS;
        case Phase::lingering: return LINGER_MS;
    }
    return 0;
}

// Closes every connection past its deadline; returns how long until the next one is due (-1: none).
int expire(long long now) {
    long long next = -1;
    for (std::size_t i = count; i-- > 0;) {
        const long long due = conns[i].since + limit_ms(conns[i].phase);
        if (now >= due) {
            close_conn(conns[i]);
            remove_at(i);
        } else if (next < 0 || due - now < next) {
            next = due - now;
        }
    }
    return static_cast<int>(next);
}

bool any_silent() {
    for (std::size_t i = 0; i < count; ++i) {
        if (conns[i].phase == Phase::receiving) return true;
    }
    return false;
}

// Makes room for one more by closing the connection that has waited longest for its request.
void close_oldest_silent() {
    std::size_t oldest = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (conns[i].phase == Phase::receiving && (oldest == count || conns[i].since < conns[oldest].since)) oldest = i;
    }
    if (oldest == count) return;
    close_conn(conns[oldest]);
    remove_at(oldest);
}

// Accepts one waiting connection. A request that came with it is answered at once, without a poll,
// and where the whole answer fits the socket the connection never enters the table.
void accept_one(sock_t listener, long long now, long long* paused_until) {
    bool failed = false;
    const sock_t fd = net_accept(listener, &failed);
    if (fd == NO_SOCKET) {
        if (failed) *paused_until = now + ACCEPT_PAUSE_MS;
        return;
    }
    Conn c;
    c.fd = fd;
    const long n = receive(fd);
    if (n == NET_WOULD_BLOCK) {
        c.phase = Phase::receiving;
        c.since = now;
        c.answer.kind = Kind::nothing;
        c.answer.file = NO_FILE;
    } else if (!answer_received(c, n, now)) {
        return;
    }
    if (count == MAX_CONNECTIONS) close_oldest_silent();
    if (count == MAX_CONNECTIONS) {  // not reached: the listener is only polled while there is room
        close_conn(c);
        return;
    }
    conns[count++] = std::move(c);
}

}  // namespace

void serve(sock_t listener) {
    static PollItem items[1 + MAX_CONNECTIONS];
    long long paused_until = 0;
    for (;;) {
        long long now = now_ms();
        int timeout = expire(now);
        // At the limit a newcomer takes the place of the oldest silent connection; while every
        // connection is answering, newcomers wait in the backlog.
        const bool paused = now < paused_until;
        if (paused && (timeout < 0 || paused_until - now < timeout)) timeout = static_cast<int>(paused_until - now);
        const bool accepting = !paused && (count < MAX_CONNECTIONS || any_silent());
        items[0] = {accepting ? listener : NO_SOCKET, NET_IN, 0};
        for (std::size_t i = 0; i < count; ++i) {
            items[1 + i] = {conns[i].fd, conns[i].phase == Phase::sending ? NET_OUT : NET_IN, 0};
        }
        net_poll(items, 1 + count, timeout);
        now = now_ms();
        // From the last down, so that a closed connection's place takes one already seen.
        for (std::size_t i = count; i-- > 0;) {
            if (items[1 + i].got != 0 && !advance(conns[i], now)) remove_at(i);
        }
        if (items[0].got != 0) accept_one(listener, now, &paused_until);
    }
}
