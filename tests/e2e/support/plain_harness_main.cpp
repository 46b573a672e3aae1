// A harness with no calls of its own. Each suite links it with the web assets it serves.
#include "harness_main.hpp"

int main() { harness::run(); }
