#include "application/engine/game_engine.hpp"

int main(int, char**) {
  velmora::GameEngine engine;
  engine.init();
  engine.run();
  engine.cleanup();
  return 0;
}
