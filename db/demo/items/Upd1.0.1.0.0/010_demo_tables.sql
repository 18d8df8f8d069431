-- Dictionary of study groups and the students in them.
create table demo_group (
  group_id   integer primary key,
  group_name varchar(60) not null unique
);

create table demo_student (
  student_id integer primary key,
  group_id   integer not null references demo_group (group_id),
  full_name  varchar(120) not null,
  enrolled   date not null default current_date
);

create index demo_student_group on demo_student (group_id);
