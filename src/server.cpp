#include "server.h"

#include <cstring>
#include <utility>

namespace {

// Every limit is a deadline kept per connection and checked in one place (expire).
constexpr int SILENT_MS = 10'000;     // a connection whose head has not come this long after accept is closed
constexpr int STALLED_MS = 30'000;    // an answer that makes no progress for this long is dropped
constexpr int LINGER_MS = 1'000;      // how long an answered connection may keep sending
constexpr int ACCEPT_PAUSE_MS = 100;  // after a failed accept (out of descriptors): no busy loop
constexpr std::size_t MAX_CONNECTIONS = 256;
// Connections accepted in one turn of the loop: enough to get through a backlog of idle clients
// quickly, few enough that the ones already in the table are not kept waiting.
constexpr int ACCEPT_TURN = 64;
// How many waiting connections an answer may close to get a descriptor for its file.
constexpr int ROOM_TRIES = 4;
// Bytes one answer may send in one turn of the loop, so that a fast reader of a big file does not
// hold the others back.
constexpr std::uint64_t TURN_BYTES = 4u << 20;
static_assert(1 + MAX_CONNECTIONS <= NET_POLL_MAX);

enum class Phase : unsigned char {
    receiving,  // accepted; its request head has not all arrived
    sending,    // answering, as far as the socket takes it
    lingering,  // answered and shut for sending; what it still sends is read and dropped, so that
                // the close does not reset the connection before the answer has arrived
};

constexpr int NO_SLOT = -1;

struct Conn {
    sock_t fd;
    Phase phase;
    bool whole;       // the head came and nothing after it: close without lingering
    long long since;  // receiving: accepted; sending: last progress; lingering: answered
    int slot;         // receiving: its head buffer, else NO_SLOT
    std::size_t got;  // receiving: the bytes of the head gathered so far
    std::size_t head_sent;
    std::uint64_t body_sent;
    Answer answer;
};

Conn conns[MAX_CONNECTIONS];
std::size_t count;

// A first receive goes into `first`; a head that comes in pieces moves on into a buffer of its own
// until it has ended. There is one for every connection that may be receiving, and one for the
// newcomer that is read before room is made for it. The lowest free one is taken, so only as many
// are ever touched (and resident) as heads were in pieces at once.
constexpr std::size_t SLOTS = MAX_CONNECTIONS + 1;
char first[REQUEST_HEAD_MAX + 1];  // + 1: the NUL that ends the head
char heads[SLOTS][REQUEST_HEAD_MAX + 1];
bool slot_used[SLOTS];

char dropped[4096];  // what lingering connections still send

int take_slot() {
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (!slot_used[i]) {
            slot_used[i] = true;
            return static_cast<int>(i);
        }
    }
    return NO_SLOT;
}

void give_slot(Conn& c) {
    if (c.slot != NO_SLOT) slot_used[c.slot] = false;
    c.slot = NO_SLOT;
}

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
    give_slot(c);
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

void start_sending(Conn& c, long long now) {
    give_slot(c);
    c.phase = Phase::sending;
    c.since = now;
    c.head_sent = 0;
    c.body_sent = 0;
}

bool make_room(const Conn* keep);

// Gathers what has arrived of the head; answers once it has ended, grown too long, or the client
// has stopped sending (a receive of 0, or a failure: whatever came is the request, even nothing).
// False when the connection is closed.
bool receive_on(Conn& c, long long now) {
    char* buf = c.slot == NO_SLOT ? first : heads[c.slot];
    const std::size_t before = c.got;
    const long n = net_recv(c.fd, buf + c.got, REQUEST_HEAD_MAX - c.got);
    if (n == NET_WOULD_BLOCK) return true;
    if (n > 0) c.got += static_cast<std::size_t>(n);
    const std::size_t len = head_length(buf, c.got, before);
    if (n > 0 && len == 0 && c.got < REQUEST_HEAD_MAX) {  // more to come
        if (c.slot == NO_SLOT) {
            c.slot = take_slot();  // there is always one: at most MAX_CONNECTIONS + 1 are receiving
            std::memcpy(heads[c.slot], first, c.got);
        }
        return true;
    }
    if (len == 0 && n > 0) {
        c.whole = false;
        answer_too_large(&c.answer);
    } else {
        const std::size_t end = len > 0 ? len : c.got;
        const bool more = c.got > end;  // a body or a second request: read and dropped while lingering
        buf[end] = '\0';
        c.whole = len > 0 && !more && !announces_body(buf);
        answer_request(buf, disk_folders(), &c.answer);
        // Out of descriptors for the file: connections that are only waiting give theirs up first.
        for (int tries = 0; c.answer.kind == Kind::unavailable && tries < ROOM_TRIES && make_room(&c); ++tries) {
            answer_request(buf, disk_folders(), &c.answer);
        }
    }
    start_sending(c, now);
    return send_on(c, now);
}

void remove_at(std::size_t i) {
    if (i != count - 1) conns[i] = std::move(conns[count - 1]);
    --count;
}

// Moves a connection on after the poll found it ready. False when it is closed.
bool advance(Conn& c, long long now) {
    switch (c.phase) {
        case Phase::receiving: return receive_on(c, now);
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
        if (conns[i].fd == NO_SOCKET) {  // closed to make room
            remove_at(i);
            continue;
        }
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

// Whether a connection may be closed to make room: one that lingers, or one whose head has not come.
bool evictable(const Conn& c) { return c.fd != NO_SOCKET && c.phase != Phase::sending; }

bool any_evictable() {
    for (std::size_t i = 0; i < count; ++i) {
        if (evictable(conns[i])) return true;
    }
    return false;
}

// Frees a descriptor and a place: closes the oldest lingering connection (its answer is out
// already), else the one that has waited longest for its head, never `keep`. Its place stays in the
// table, closed, until `sweep` (the loop may be walking the table). False when every other
// connection is answering.
bool make_room(const Conn* keep) {
    std::size_t pick = count;
    for (std::size_t i = 0; i < count; ++i) {
        const Conn& c = conns[i];
        if (!evictable(c) || &c == keep) continue;
        if (pick == count) {
            pick = i;
            continue;
        }
        const Conn& p = conns[pick];
        const bool lingers = c.phase == Phase::lingering;
        if (lingers != (p.phase == Phase::lingering) ? lingers : c.since < p.since) pick = i;
    }
    if (pick == count) return false;
    close_conn(conns[pick]);
    return true;
}

// Takes the places of connections closed to make room out of the table.
void sweep() {
    for (std::size_t i = count; i-- > 0;) {
        if (conns[i].fd == NO_SOCKET) remove_at(i);
    }
}

// Takes in an accepted connection. A request that came with it is answered at once, without a
// poll, and where the whole answer fits the socket the connection never enters the table.
void take_in(sock_t fd, long long now) {
    Conn c{};
    c.fd = fd;
    c.phase = Phase::receiving;
    c.since = now;
    c.slot = NO_SLOT;
    c.got = 0;
    c.answer.kind = Kind::nothing;
    c.answer.file = NO_FILE;
    if (!receive_on(c, now)) return;
    sweep();
    if (count == MAX_CONNECTIONS && make_room(nullptr)) sweep();
    if (count == MAX_CONNECTIONS) {  // not reached: the listener is only polled while there is room
        close_conn(c);
        return;
    }
    conns[count++] = std::move(c);
}

// Accepts what waits, up to a turn's worth. When accept fails for want of descriptors, the oldest
// lingering or silent connection is closed and accept tried again; when nothing can be closed,
// accepting pauses, so that the loop does not spin on a backlog it cannot take.
void accept_waiting(sock_t listener, long long now, long long* paused_until) {
    for (int i = 0; i < ACCEPT_TURN; ++i) {
        if (count == MAX_CONNECTIONS && !any_evictable()) return;
        AcceptFail why = AcceptFail::none;
        const sock_t fd = net_accept(listener, &why);
        if (fd != NO_SOCKET) {
            take_in(fd, now);
            continue;
        }
        if (why == AcceptFail::descriptors && make_room(nullptr)) {
            sweep();
            continue;
        }
        if (why != AcceptFail::empty) *paused_until = now + ACCEPT_PAUSE_MS;
        return;
    }
}

}  // namespace

void serve(sock_t listener) {
    static PollItem items[1 + MAX_CONNECTIONS];
    long long paused_until = 0;
    for (;;) {
        long long now = now_ms();
        int timeout = expire(now);
        // At the limit a newcomer takes the place of the oldest lingering connection, else of the
        // oldest one still receiving; while every connection is answering, newcomers wait in the
        // backlog.
        const bool paused = now < paused_until;
        if (paused && (timeout < 0 || paused_until - now < timeout)) timeout = static_cast<int>(paused_until - now);
        const bool accepting = !paused && (count < MAX_CONNECTIONS || any_evictable());
        items[0] = {accepting ? listener : NO_SOCKET, NET_IN, 0};
        for (std::size_t i = 0; i < count; ++i) {
            items[1 + i] = {conns[i].fd, conns[i].phase == Phase::sending ? NET_OUT : NET_IN, 0};
        }
        net_poll(items, 1 + count, timeout);
        now = now_ms();
        // From the last down, so that a closed connection's place takes one already seen.
        for (std::size_t i = count; i-- > 0;) {
            if (conns[i].fd == NO_SOCKET) continue;  // closed to make room in this turn
            if (items[1 + i].got != 0 && !advance(conns[i], now)) remove_at(i);
        }
        if (items[0].got != 0) accept_waiting(listener, now, &paused_until);
    }
}
