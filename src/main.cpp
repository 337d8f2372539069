// Entry point: the shell owns start-up; main only turns "the program ends"
// into an exit status.
int main() { return 0; }
