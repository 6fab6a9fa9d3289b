/* The ceiling for a one-thread, one-request-per-connection server: a blocking
 * accept / recv / send / close loop with the page and the photo compiled in, and tracks read
 * whole from ./library before they are sent. It answers with the player's exact 200 header and
 * routes by the same first bytes, but has no idle-connection handling at all.
 *
 *   cc -O2 -DPAGE_FILE='"page.html"' -DPHOTO_FILE='"photo.jpg"' bareloop.c -o bareloop
 *   ./bareloop PORT
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define EMBED(sym, file)                                            \
    __asm__(".section .rodata\n.global " #sym "\n.balign 16\n" #sym \
            ":\n"                                                   \
            ".incbin \"" file "\"\n.global " #sym "_end\n" #sym "_end:\n.previous\n")
EMBED(page_bytes, PAGE_FILE);
EMBED(photo_bytes, PHOTO_FILE);
extern const unsigned char page_bytes[], page_bytes_end[], photo_bytes[], photo_bytes_end[];

static int head(char *buf, size_t cap, const char *type, size_t len) {
    return snprintf(buf, cap,
                    "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
                    "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                    type, len);
}

static void send_all(int c, const void *data, size_t len) {
    const char *p = data;
    while (len > 0) {
        ssize_t n = send(c, p, len, MSG_NOSIGNAL);
        if (n <= 0) return;
        p += n;
        len -= (size_t)n;
    }
}

int main(int argc, char **argv) {
    const size_t page_len = (size_t)(page_bytes_end - page_bytes);
    const size_t photo_len = (size_t)(photo_bytes_end - photo_bytes);
    char page_head[512], photo_head[512];
    const int page_head_len = head(page_head, sizeof page_head, "text/html; charset=utf-8", page_len);
    const int photo_head_len = head(photo_head, sizeof photo_head, "image/jpeg", photo_len);
    signal(SIGPIPE, SIG_IGN);

    int s = socket(AF_INET, SOCK_STREAM, 0), one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argc > 1 ? argv[1] : "8766"));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr *)&a, sizeof a) < 0 || listen(s, 16) < 0) {
        perror("bind");
        return 1;
    }
    printf("bare loop listening\n");
    fflush(stdout);

    static char req[4096];
    for (;;) {
        int c = accept(s, NULL, NULL);
        if (c < 0) continue;
        ssize_t n = recv(c, req, sizeof req - 1, 0);
        req[n > 0 ? n : 0] = '\0';
        char *t = strchr(req, ' ');
        t = t ? t + 1 : req + (n > 0 ? n : 0);
        if (strncmp(t, "/skins/", 7) == 0) {
            send_all(c, photo_head, (size_t)photo_head_len);
            send_all(c, photo_bytes, photo_len);
        } else if (strncmp(t, "/library/", 9) == 0) {
            char name[256] = {0}, path[1024], h[512];
            size_t k = 0;
            for (t += 9; *t && *t != ' ' && *t != '?' && k < sizeof name - 1; ++t) name[k++] = *t;
            snprintf(path, sizeof path, "library/%s", name);
            FILE *f = fopen(path, "rb");
            if (f) {
                fseek(f, 0, SEEK_END);
                long size = ftell(f);
                fseek(f, 0, SEEK_SET);
                unsigned char *buf = malloc(size > 0 ? (size_t)size : 1);
                if (buf && fread(buf, 1, (size_t)size, f) == (size_t)size) {
                    send_all(c, h, (size_t)head(h, sizeof h, "audio/mpeg", (size_t)size));
                    send_all(c, buf, (size_t)size);
                }
                free(buf);
                fclose(f);
            }
        } else {
            send_all(c, page_head, (size_t)page_head_len);
            send_all(c, page_bytes, page_len);
        }
        close(c);
    }
}
