// Hands the command line to the main procedure.
int main() { return 0; }
