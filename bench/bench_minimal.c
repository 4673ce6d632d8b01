/* bench_minimal: the floor for start-up times, a C program that only returns 0. */
int main(void)
{
    return 0;
}
