"""What the benchmark scripts share."""


def parse_report(text):
    """The "key value" lines a helper prints."""
    report = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        report[key] = value
    return report
