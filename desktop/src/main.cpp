/*
 * Entry point: hands the process to nerio::run, which never returns.
 */
#include "desktop/src/lib/run.h"

int main() { nerio::run(); }
