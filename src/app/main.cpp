// The program's entry. On Linux argv is already UTF-8.
#include "app/startup.h"

int main(int argc, char **argv) { return App_Main(argc, argv); }
