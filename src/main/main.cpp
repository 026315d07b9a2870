#include <cstdio>

#include "application/engine/game_engine.hpp"

int main(int, char**) {
  // One line at a time, also into a pipe or a file: a crash then loses nothing printed before it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  velmora::GameEngine engine;
  engine.init();
  engine.run();
  engine.cleanup();
  // Non-zero after a lost surface or device, once the shutdown has run in order.
  return engine.exit_status();
}
