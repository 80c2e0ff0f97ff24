/*
 * krasio_create_with_log from C: every line reaches the callback with the
 * pointer given at creation, each instance's lines only its own receiver,
 * and the lines are exactly those of a krasio_create instance doing the
 * same calls. A null callback logs nothing.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "krasio_c.h"

#define MAX_LINES 64

typedef struct Receiver {
    int lines;
    int wrongPointer;
    wchar_t text[MAX_LINES][160];
    int level[MAX_LINES];
} Receiver;

static Receiver plain, first, second;
static int failures;

static void keep(Receiver* into, const wchar_t* message, int level) {
    if (into->lines < MAX_LINES) {
        wcsncpy(into->text[into->lines], message, 159);
        into->text[into->lines][159] = 0;
        into->level[into->lines] = level;
    }
    ++into->lines;
}

static void __cdecl plain_log(const wchar_t* message, int level, int reserved) {
    (void)reserved;
    keep(&plain, message, level);
}

static void __cdecl user_log(const wchar_t* message, int level, void* user) {
    Receiver* into = (Receiver*)user;
    if (into != &first && into != &second) {
        ++failures;
        return;
    }
    keep(into, message, level);
}

static void same_calls(krasio_instance* asio, const wchar_t* name) {
    krasio_load_device_by_name(asio, name);
    krasio_release_device(asio);
    krasio_destroy(asio);
}

static int same_lines(const Receiver* a, const Receiver* b) {
    int i;
    if (a->lines != b->lines || a->lines > MAX_LINES) return 0;
    for (i = 0; i < a->lines; ++i)
        if (a->level[i] != b->level[i] || wcscmp(a->text[i], b->text[i]) != 0) return 0;
    return 1;
}

#define CHECK(expr)                                  \
    do {                                             \
        if (!(expr)) {                               \
            ++failures;                              \
            printf("FAILED: %s\n", #expr);           \
        }                                            \
    } while (0)

int main(void) {
    krasio_instance* a;
    krasio_instance* b;
    same_calls(krasio_create(&plain_log), L"No Such Device");

    /* Two live instances at once, each with its own pointer. */
    a = krasio_create_with_log(&user_log, &first);
    b = krasio_create_with_log(&user_log, &second);
    CHECK(a != NULL && b != NULL);
    same_calls(a, L"No Such Device");
    CHECK(second.lines == 2); /* b's constructor only */
    same_calls(b, L"No Such Device");

    CHECK(plain.lines > 4);
    CHECK(same_lines(&plain, &first));
    CHECK(same_lines(&plain, &second));
    CHECK(plain.lines > 0 && wcscmp(plain.text[0], L"TKrAsio::TKrAsio Enter") == 0);

    /* Without a callback the pointer is never used. */
    same_calls(krasio_create_with_log(NULL, &first), L"No Such Device");
    CHECK(same_lines(&plain, &first));
    /* A plain instance created afterwards is not routed to the old pointer. */
    same_calls(krasio_create(NULL), L"No Such Device");
    CHECK(same_lines(&plain, &first));

    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
