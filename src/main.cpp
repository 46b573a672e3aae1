/*
 * The program's entry point; app::run never returns, so main needs no return statement.
 */
#include "app/run.hpp"

int main() { app::run(); }
