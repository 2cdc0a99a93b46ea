# Dockerfile.build: build the tools
FROM debian:bookworm AS build
ARG JOBS=4
ENV LANG=C.UTF-8 \
    PATH="/opt/velm/bin:$PATH"
RUN apt-get update && \
    apt-get install -y g++ cmake # not a comment? it is in a RUN
COPY . /src
WORKDIR /src
RUN cmake -S . -B build && cmake --build build -j"${JOBS}"
CMD ["velm", "--help"]
