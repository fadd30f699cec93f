#include "model.hpp"

int main() { return demo::run_app(); }
