// Stands in for the program in the release tool's tests: it only carries the release mark.
int main() { return 0; }
