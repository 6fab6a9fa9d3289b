/* Start-up time: from the exec of a server to the first connect on its port that succeeds.
 *
 *   startup PORT RUNS SERVER_CPU CLIENT_CPU -- program args...
 *
 * Each run spawns the program (on SERVER_CPU, output to /dev/null), tries to connect to
 * 127.0.0.1:PORT without pause from CLIENT_CPU until it succeeds, then kills the program.
 * Prints the median and the range in microseconds.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static void pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 7 || strcmp(argv[5], "--") != 0) {
        fprintf(stderr, "usage: startup PORT RUNS SERVER_CPU CLIENT_CPU -- program args...\n");
        return 2;
    }
    const int port = atoi(argv[1]), runs = atoi(argv[2]);
    const int server_cpu = atoi(argv[3]), client_cpu = atoi(argv[4]);
    double *t = calloc((size_t)runs, sizeof *t);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    for (int r = 0; r < runs; ++r) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        pin(server_cpu);  // the child inherits this
        pid_t pid;
        const double start = now_us();
        if (posix_spawn(&pid, argv[6], &files, NULL, argv + 6, environ) != 0) {
            perror("posix_spawn");
            return 1;
        }
        pin(client_cpu);
        double end = 0;
        for (;;) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(s, (struct sockaddr *)&a, sizeof a) == 0) {
                end = now_us();
                close(s);
                break;
            }
            close(s);
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                fprintf(stderr, "%s exited (status %d) before it listened\n", argv[6], WEXITSTATUS(status));
                return 1;
            }
            if (now_us() - start > 5e6) {
                fprintf(stderr, "no connect within 5 s\n");
                kill(pid, SIGKILL);
                return 1;
            }
        }
        t[r] = end - start;
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        posix_spawn_file_actions_destroy(&files);
    }
    qsort(t, (size_t)runs, sizeof *t, cmp);
    printf("%.0f %.0f %.0f %d\n", t[runs / 2], t[0], t[runs - 1], runs);
    return 0;
}
