/* bench_file_job: the floor for the start-up of the demonstrations that keep a file, a C program
   with their job in outline: about 40 printed lines, and a small file written, appended to,
   counted and read back with stdio, in the working folder. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct Record {
    int count;
    char name[8];
};

static void write_records(const struct Record *records, int n, const char *mode)
{
    FILE *file = fopen("job.txt", mode);
    for (int i = 0; i < n; i++) {
        fprintf(file, "%d %s\n", records[i].count, records[i].name);
    }
    fclose(file);
}

int main(void)
{
    srand(time(NULL));
    struct Record *records = malloc(4 * sizeof *records);
    for (int i = 0; i < 4; i++) {
        records[i].count = rand() % 3 + 1;
        for (int k = 0; k < 7; k++) {
            records[i].name[k] = 'a' + rand() % 25;
        }
        records[i].name[7] = '\0';
    }
    for (int line = 0; line < 34; line++) {
        printf("count: %3d; name: %s\n", records[line % 4].count, records[line % 4].name);
    }
    write_records(records, 4, "w");
    write_records(records, 4, "a");

    FILE *file = fopen("job.txt", "r");
    int lines = 0;
    for (int c; (c = fgetc(file)) != EOF;) {
        lines += c == '\n';
    }
    fclose(file);
    struct Record *read_back = malloc(lines * sizeof *read_back);
    file = fopen("job.txt", "r");
    for (int i = 0; i < lines; i++) {
        fscanf(file, "%d %7s\n", &read_back[i].count, read_back[i].name);
    }
    fclose(file);
    for (int i = 0; i < lines; i++) {
        printf("count: %3d; name: %s\n", read_back[i].count, read_back[i].name);
    }
    free(records);
    free(read_back);
    return 0;
}
