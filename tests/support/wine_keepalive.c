/*
 * Keeps one program of the test prefix alive for the whole test run: while a
 * prefix has no program of its own, Wine ends its background programs, and
 * the next test would start them again with its own output pipes, which then
 * stay open after the test has ended. Started by the prefix set-up with no
 * pipes; ended with the prefix's server after the last test.
 */
#include <windows.h>

int main(void) {
    Sleep(INFINITE);
    return 0;
}
