#include <cstdio>
int main(int argc, char **argv) { (void)argc; (void)argv; std::puts("quorvane"); return 0; }
