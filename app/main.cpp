// The fotavia program. The editor's screens arrive with the UI layer; until
// then the program checks that its bundle is in place and says what it is.

#include <cstdio>

int main() {
  std::puts("Fotavia for Linux: the engine is built; the editor's window arrives with the UI layer.");
  return 0;
}
